/*
 * Turns raw key codes into HeardKeyPress values by keeping the set of codes down and joining the X
 * modifier masks of those codes at each press. It also converts between the four shortcut
 * modifiers and X masks.
 */
#include "X11RawKeys.h"

#include <X11/X.h>

HeardKeyPress X11RawKeys::press(quint32 code, bool isModifierKey)
{
    quint32 held = 0;
    for (const quint32 down : std::as_const(m_down))
        held |= m_masks.value(down);
    // The code is added after the masks are joined, so a modifier's own press does not count:
    // Shift pressed alone gives no Shift.
    m_down.insert(code);
    return HeardKeyPress{code, shortcutModifiers(held), isModifierKey};
}

quint32 X11RawKeys::xMask(ShortcutModifiers modifiers)
{
    quint32 mask = 0;
    if (modifiers.testFlag(ShortcutModifier::Control))
        mask |= ControlMask;
    if (modifiers.testFlag(ShortcutModifier::Option))
        mask |= Mod1Mask;
    if (modifiers.testFlag(ShortcutModifier::Shift))
        mask |= ShiftMask;
    if (modifiers.testFlag(ShortcutModifier::Command))
        mask |= Mod4Mask;
    return mask;
}

ShortcutModifiers X11RawKeys::shortcutModifiers(quint32 xMask)
{
    ShortcutModifiers modifiers;
    if (xMask & ControlMask)
        modifiers |= ShortcutModifier::Control;
    if (xMask & Mod1Mask)
        modifiers |= ShortcutModifier::Option;
    if (xMask & ShiftMask)
        modifiers |= ShortcutModifier::Shift;
    if (xMask & Mod4Mask)
        modifiers |= ShortcutModifier::Command;
    return modifiers;
}
