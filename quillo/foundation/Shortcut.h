#pragma once

#include <QFlags>
#include <QHashFunctions>
#include <QMetaType>

// The modifier flags of a global shortcut. The values are the ones the stored symbol arrays were
// defined with, so logs of "customShortcut" / "voiceShortcut" read the same everywhere.
enum class ShortcutModifier : quint32 {
    Shift = 0x20000,   // ⇧
    Control = 0x40000, // ⌃
    Option = 0x80000,  // ⌥ (Alt)
    Command = 0x100000 // ⌘ (Super)
};
Q_DECLARE_FLAGS(ShortcutModifiers, ShortcutModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(ShortcutModifiers)

// One key with its modifiers. The key is a Qt::Key value (letters upper case, as Qt reports them);
// ShortcutSymbols maps it to the stored token and to the X keysym.
struct Shortcut {
    int key = 0;
    ShortcutModifiers modifiers;

    Shortcut() = default;
    Shortcut(int k, ShortcutModifiers m)
        : key(k)
        , modifiers(m)
    {
    }

    bool isValid() const { return key != 0; }
    friend bool operator==(const Shortcut& a, const Shortcut& b)
    {
        return a.key == b.key && a.modifiers == b.modifiers;
    }
    friend bool operator!=(const Shortcut& a, const Shortcut& b) { return !(a == b); }
    friend size_t qHash(const Shortcut& s, size_t seed = 0) { return qHashMulti(seed, s.key, s.modifiers.toInt()); }
};
Q_DECLARE_METATYPE(Shortcut)
