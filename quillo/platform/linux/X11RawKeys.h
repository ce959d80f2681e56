#pragma once

#include "OwnKeyPresses.h"

#include <QHash>
#include <QSet>

// The key presses of an XInput 2 raw key stream as OwnKeyPresses takes them. Raw events carry no
// modifier state: the modifiers held at a press are followed in the stream itself (the server
// sends it in order), starting from the keys down when the watch began. No Xlib here, so that it
// is tested without a display.
class X11RawKeys {
public:
    // The modifier mapping: key code -> its X modifier mask (ShiftMask, ControlMask, Mod1Mask, ...).
    void setModifierMap(const QHash<quint32, quint32>& masks) { m_masks = masks; }
    // The key codes down when the watch began.
    void setDown(const QSet<quint32>& codes) { m_down = codes; }

    HeardKeyPress press(quint32 code, bool isModifierKey);
    void release(quint32 code) { m_down.remove(code); }

    // Our shortcuts' modifiers as X masks (Alt is Mod1, Super Mod4), and back; the lock keys and
    // Mod5 do not matter.
    static quint32 xMask(ShortcutModifiers modifiers);
    static ShortcutModifiers shortcutModifiers(quint32 xMask);

private:
    QHash<quint32, quint32> m_masks;
    QSet<quint32> m_down;
};
