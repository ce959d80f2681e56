/*
 * Reads the stored prompt and voice shortcut arrays, falling back to defaults when they are
 * missing. It matches key-down events from the application's own windows against those arrays and
 * turns an array into keycap labels. Both matchers decode the array through ShortcutSymbols and
 * ignore anything but key-down. They differ only in how the held modifiers are compared.
 */
#include "PracticeShortcuts.h"

#include "SettingsKeys.h"
#include "ShortcutSymbols.h"
#include "UserDefaults.h"

namespace PracticeShortcuts {

QStringList promptShortcut(const UserDefaults& defaults)
{
    return defaults.stringArray(SettingsKeys::customShortcut)
        .value_or(QStringList{QStringLiteral("⌥"), QStringLiteral("J")});
}

QStringList voiceShortcut(const UserDefaults& defaults)
{
    return defaults.stringArray(SettingsKeys::voiceShortcut).value_or(QStringList{ShortcutSymbols::Fn});
}

bool matchesPromptShortcut(const LocalKeyEvent& event, const QStringList& symbols)
{
    if (event.type != LocalKeyEvent::Type::KeyDown)
        return false;
    // Read as the shell reads it, so the practice answers exactly the keys the shell grabs.
    const ShortcutSymbols::TableWalk walk = ShortcutSymbols::walkPromptPickerArray(symbols);
    // Extra held modifiers still match. With Alt required and Alt+Shift held, masking leaves Alt,
    // which equals the required set.
    return walk.key && *walk.key == event.key && (event.modifiers & walk.modifiers) == walk.modifiers;
}

bool matchesVoiceShortcut(const LocalKeyEvent& event, const QStringList& symbols)
{
    if (event.type != LocalKeyEvent::Type::KeyDown)
        return false;
    const ShortcutSymbols::TableWalk walk = ShortcutSymbols::walkPushToTalkArray(symbols);
    // An array with no modifier never matches. Comparing Shortcut values means the held modifiers
    // must equal the array's exactly, so Alt+Shift fails against Alt.
    return walk.key && walk.modifiers.toInt() != 0
        && Shortcut(*walk.key, walk.modifiers) == Shortcut(event.key, event.modifiers);
}

QStringList keycapLabels(const QStringList& symbols, const QString& holdKeyName)
{
    // The hold-key array gives one label: the name the caller passes.
    if (ShortcutSymbols::isFnArray(symbols))
        return {holdKeyName};
    QStringList labels;
    for (const QString& symbol : symbols) {
        if (const std::optional<ShortcutModifier> modifier = ShortcutSymbols::modifierForSymbol(symbol))
            labels << ShortcutSymbols::modifierName(*modifier);
        else if (const std::optional<int> key = ShortcutSymbols::keyForToken(symbol))
            labels << ShortcutSymbols::keyName(*key);
        else
            labels << symbol;
    }
    return labels;
}

} // namespace PracticeShortcuts
