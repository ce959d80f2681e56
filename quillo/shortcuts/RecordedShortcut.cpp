/*
 * Turns a recorder's key press into a Shortcut and judges whether it may be kept. fromKeyPress
 * ignores a modifier key on its own, folds Enter and Backtab into Return and Tab, and maps Qt's
 * modifier bits onto ShortcutModifiers. refusal tests the combination's symbols, then the
 * Shift-alone rule, then whether another Quillo shortcut holds it, and returns the first reason as
 * translated text for the user.
 */
#include "RecordedShortcut.h"

#include "ShortcutSymbols.h"
#include "ShortcutsController.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QStringList>

namespace RecordedShortcut {

namespace {

// Shift alone with a key that types something would take that character away from every
// application.
bool blocksTyping(const Shortcut& shortcut)
{
    const QString token = ShortcutSymbols::tokenForKey(shortcut.key);
    // A key whose token is one character, or Space, types something; e.g. Shift+A is refused,
    // while Ctrl+Shift+A passes because the modifiers must be exactly Shift.
    const bool typing = token.size() == 1 || shortcut.key == Qt::Key_Space;
    return typing && shortcut.modifiers == ShortcutModifiers(ShortcutModifier::Shift);
}

int normalisedKey(int key)
{
    switch (key) {
    case Qt::Key_Enter:
        // The keypad's Enter and the main Return record as one key.
        return Qt::Key_Return;
    case Qt::Key_Backtab:
        return Qt::Key_Tab; // what Qt calls Shift+Tab
    default:
        return key;
    }
}

QString tr(const char* text) { return QCoreApplication::translate("ShortcutRecorder", text); }

} // namespace

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

ShortcutModifiers modifiersOf(Qt::KeyboardModifiers modifiers)
{
    ShortcutModifiers result;
    if (modifiers & Qt::ControlModifier)
        result |= ShortcutModifier::Control;
    if (modifiers & Qt::AltModifier)
        result |= ShortcutModifier::Option;
    if (modifiers & Qt::ShiftModifier)
        result |= ShortcutModifier::Shift;
    if (modifiers & Qt::MetaModifier) // Super on X11
        result |= ShortcutModifier::Command;
    return result;
}

QString heldModifiersText(Qt::KeyboardModifiers modifiers)
{
    QStringList parts;
    const ShortcutModifiers held = modifiersOf(modifiers);
    for (const ShortcutModifier modifier : ShortcutSymbols::modifierOrder()) {
        if (held.testFlag(modifier))
            parts << ShortcutSymbols::modifierName(modifier);
    }
    // The names follow modifierOrder, not the order of pressing, joined by "+" and ended with
    // "+…"; with none held the empty result lets the recorder show its own "Press keys…".
    return parts.isEmpty() ? QString() : parts.join(QLatin1Char('+')) + QStringLiteral("+…");
}

std::optional<Shortcut> fromKeyPress(const QKeyEvent& event)
{
    if (isModifierKey(event.key()))
        return std::nullopt;
    return Shortcut(normalisedKey(event.key()), modifiersOf(event.modifiers()));
}

QString refusal(const Shortcut& recorded, const QString& name, const ShortcutRegistry* registry,
    const UserDefaults* defaults)
{
    const QStringList symbols = ShortcutSymbols::shortcutToArray(recorded);
    // A key with no symbol gives an empty array, which counts as an unknown symbol instead of
    // going through check().
    const ShortcutSymbols::ArrayProblem problem = symbols.isEmpty() ? ShortcutSymbols::ArrayProblem::UnknownSymbol
                                                                    : ShortcutSymbols::check(symbols);
    if (problem != ShortcutSymbols::ArrayProblem::Valid)
        return ShortcutSymbols::problemText(problem);
    if (blocksTyping(recorded))
        return tr("Add Ctrl, Alt or Super: with Shift alone the key could not be typed any more");
    // Without a registry the clash with other shortcuts is not checked.
    if (registry) {
        const QString holder = ShortcutsController::heldBy(recorded, name, *registry, defaults);
        if (!holder.isEmpty())
            return tr("%1 is already used for \"%2\". Choose another shortcut.")
                .arg(ShortcutSymbols::displayText(recorded), ShortcutsController::purpose(holder));
    }
    return {};
}

QString promptPickerRefusal(const Shortcut& recorded)
{
    const auto walk = ShortcutSymbols::walkPromptPickerArray(ShortcutSymbols::shortcutToArray(recorded));
    // The walk reads the array back through the picker's own key table; when it ends on another
    // key than the one recorded, that key would be lost, so it is refused.
    return walk.key == recorded.key
        ? QString()
        : tr("Use a letter, a digit, a punctuation key, Return, Space or Tab for the prompt picker");
}

} // namespace RecordedShortcut
