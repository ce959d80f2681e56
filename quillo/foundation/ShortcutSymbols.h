#pragma once

#include "Shortcut.h"

#include <QString>
#include <QStringList>
#include <optional>

// The one converter between shortcuts and their stored form, the symbol array kept under
// "customShortcut" and "voiceShortcut": modifier glyphs (⌃ ⌥ ⇧ ⌘) followed by one key token,
// or the single token "fn" for the hold key. Every reader and writer of those arrays goes
// through here.
//
// Key tokens are read case-insensitively and with a few aliases ("return", "enter" and "↩" are
// all Return) and always written in one canonical spelling: upper-case letters, digits and
// punctuation as typed, "SPACE", "TAB", "ESC", "HOME", "END", "PAGEUP", "PAGEDOWN", "INSERT",
// "F1".."F24", and the glyphs ↩ ⌫ ⌦ ← → ↑ ↓.
//
// On X11 ⌃ is Control, ⌥ is Alt (Mod1), ⇧ is Shift and ⌘ is Super (Mod4).
namespace ShortcutSymbols {

inline const QString Fn = QStringLiteral("fn");

// ⌃ ⌥ ⇧ ⌘: the order in which modifiers are written.
const QList<ShortcutModifier>& modifierOrder();
QString modifierSymbol(ShortcutModifier modifier);
std::optional<ShortcutModifier> modifierForSymbol(const QString& symbol);
// "Ctrl", "Alt", "Shift", "Super".
QString modifierName(ShortcutModifier modifier);

// Any known key token, spelling and case free; nullopt when unknown.
std::optional<int> keyForToken(const QString& token);
// The canonical token of a Qt key; empty when the key cannot be part of a shortcut.
QString tokenForKey(int qtKey);
// The X keysym of a Qt key (the unshifted one, e.g. 'a' for Key_A); 0 when unknown.
quint32 keysymForKey(int qtKey);
// The key's name as a person reads it ("Space", "Return", "Left", "F5", "S").
QString keyName(int qtKey);

// What menus and recorders show, in the words of a PC keyboard: "Ctrl+Alt+K". Empty for an
// invalid shortcut. (The stored form keeps the glyphs, see shortcutToArray.)
QString displayText(const Shortcut& shortcut);
// The same names one by one, e.g. ["Ctrl", "Alt", "K"]: one keycap each.
QStringList displayParts(const Shortcut& shortcut);
// Whole tokens in display order, e.g. ["⌃", "⌥", "K"]; empty for an invalid shortcut.
QStringList shortcutToArray(const Shortcut& shortcut);

enum class ArrayProblem {
    Valid, // modifiers + exactly one key, or ["fn"]
    Empty,
    UnknownSymbol, // an element that is neither a modifier glyph nor a known key
    NoKey,         // modifiers only
    SeveralKeys,
    NoModifier, // a bare key would take that key away from every application
};
ArrayProblem check(const QStringList& symbols);
// A short sentence for the user about a problem, e.g. "Add Ctrl, Alt, Shift or Super".
QString problemText(ArrayProblem problem);
bool isFnArray(const QStringList& symbols);
// The shortcut of a valid array (modifiers in any position); nullopt for ["fn"] and invalid ones.
std::optional<Shortcut> shortcutFromArray(const QStringList& symbols);

// The readers of the two stored arrays. Each walks the array: modifier glyphs add their flag,
// every other element replaces the current key by its look-up (any spelling and case, as
// keyForToken), kept only when the reader allows that key (an unknown or unallowed symbol leaves
// no key, even after a known one).
struct TableWalk {
    std::optional<int> key;
    ShortcutModifiers modifiers;
};
// "customShortcut": letters, digits, punctuation, Return, Space and Tab (50 keys).
TableWalk walkPromptPickerArray(const QStringList& symbols);
// "voiceShortcut": letters, arrows, Return, Backspace, Tab and Space (34 keys).
TableWalk walkPushToTalkArray(const QStringList& symbols);
// The canonical tokens of the keys each reader allows.
QStringList promptPickerTokens();
QStringList pushToTalkTokens();

// The hold key (the stand-in for Fn) is configured by its X keysym.
constexpr quint32 RightControlKeysym = 0xffe4;
// "Right Ctrl", "Right Alt", ...; the keysym in hex when unknown.
QString holdKeyName(quint32 keysym);

} // namespace ShortcutSymbols
