#pragma once

// Key events as they enter one of our windows from the window system, with the X keysym that
// tells the hold key (Right Ctrl) from the other Ctrl. QTest's key helpers carry no keysym.

#include "ShortcutSymbols.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace KeyEvents {

inline void send(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 keysym = 0,
    bool autoRepeat = false)
{
    QKeyEvent event(type, key, modifiers, 0, keysym, 0, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &event);
}

// The hold key (Right Ctrl) going down or up; X reports the modifiers held before the event.
inline void holdKey(QWindow* window, bool down)
{
    send(window, down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
        down ? Qt::NoModifier : Qt::ControlModifier, ShortcutSymbols::RightControlKeysym);
}

// A key pressed and released while `modifiers` are held.
inline void click(QWindow* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(window, QEvent::KeyPress, key, modifiers);
    send(window, QEvent::KeyRelease, key, modifiers);
}

} // namespace KeyEvents
