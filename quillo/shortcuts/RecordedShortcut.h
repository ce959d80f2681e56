#pragma once

#include "Shortcut.h"

#include <QString>
#include <Qt>
#include <optional>

class QKeyEvent;
class ShortcutRegistry;
class UserDefaults;

// The rules every shortcut recorder applies to a key press, in one place.
namespace RecordedShortcut {

bool isModifierKey(int qtKey);
ShortcutModifiers modifiersOf(Qt::KeyboardModifiers modifiers);
// "Ctrl+Alt+…" for the modifiers held so far; empty with none.
QString heldModifiersText(Qt::KeyboardModifiers modifiers);
// The combination a key press records (Enter counts as Return, Backtab as Tab); nothing for a
// modifier key on its own.
std::optional<Shortcut> fromKeyPress(const QKeyEvent& event);

// Why `recorded` cannot become the global shortcut `name`, for the user; empty when it can: it
// must be modifiers + one key with a symbol, Shift alone must not take a typing key, and no other
// Quillo shortcut may hold it (in the registry, or stored under "customShortcut"/"voiceShortcut").
QString refusal(const Shortcut& recorded, const QString& name, const ShortcutRegistry* registry,
    const UserDefaults* defaults);
// The prompt picker's combination is read back from "customShortcut" through its own key table:
// a key outside it would be lost on the way.
QString promptPickerRefusal(const Shortcut& recorded);

} // namespace RecordedShortcut
