/*
 * Turns a stored voice-shortcut symbol array into display text, and splits that text back into
 * keycap labels, using the same " + " separator both ways.
 */
#include "VoiceShortcutText.h"

#include "ShortcutSymbols.h"

namespace {

const QString kSeparator = QStringLiteral(" + ");

const QStringList& displayOrder()
{
    static const QStringList order = {QStringLiteral("⌃"), QStringLiteral("⌥"), QStringLiteral("⇧"),
        QStringLiteral("⌘")};
    return order;
}

} // namespace

QString defaultHoldKeyName() { return ShortcutSymbols::holdKeyName(ShortcutSymbols::RightControlKeysym); }

QString formatVoiceShortcut(const QStringList& symbols, const QString& holdKeyName)
{
    if (symbols.isEmpty() || symbols == QStringList{ShortcutSymbols::Fn})
        return holdKeyName;
    QString key;
    // Scans from the end so the last non-modifier wins. For example, ["⌘","⇧","K"] gives the key K
    // and the text "⇧ + ⌘ + K". With modifiers only, the key stays empty and the last part is
    // empty.
    for (auto it = symbols.crbegin(); it != symbols.crend(); ++it) {
        if (!displayOrder().contains(*it)) {
            key = *it;
            break;
        }
    }
    QStringList parts;
    for (const QString& modifier : displayOrder()) {
        if (symbols.contains(modifier))
            parts << modifier;
    }
    parts << key;
    return parts.join(kSeparator);
}

QStringList voiceKeycapLabels(const QString& formatted, const QString& holdKeyName)
{
    // Compared whole, so a hold-key name is never split, even if it contains the separator.
    if (formatted == holdKeyName)
        return {holdKeyName};
    return formatted.split(kSeparator);
}
