#pragma once

#include "WindowSystem.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>
#include <memory>

class OwnKeyPresses;
class X11Connection;
union _XEvent;

// The one connection that hears the user's moves for every watch (WindowSystem::watchUserMoves):
// XInput 2 raw key presses and releases, raw button presses and the root's _NET_ACTIVE_WINDOW, selected only while a
// watch lives. A watch is made at every paste, right after its chord: a connection of its own
// there (its set-up, the extension and modifier queries, its close) cost the paste twenty round
// trips on the GUI thread; a watch now costs one, the key map at its start. Each watch hears only
// what happened after it began (told by the events' serials), so one made later never hears a
// key of an earlier moment. The GUI thread's alone.
class X11UserMoves {
public:
    // Opened at once; `ownKeys` tells the user's presses from ours (every key is the user's
    // without it); `activeWindow` is the atom of _NET_ACTIVE_WINDOW.
    X11UserMoves(const QByteArray& displayName, std::shared_ptr<OwnKeyPresses> ownKeys, unsigned long activeWindow);
    ~X11UserMoves();
    X11UserMoves(const X11UserMoves&) = delete;
    X11UserMoves& operator=(const X11UserMoves&) = delete;

    bool isOpen() const;

    // Hears the moves from now on until the returned watch is destroyed; it keeps `self` alive.
    static std::unique_ptr<QObject> watch(const std::shared_ptr<X11UserMoves>& self,
        std::function<void(WindowSystem::UserMove)> moved);

private:
    struct Watch;
    class Handle;
    void handle(_XEvent& event);
    void add(Watch* watch);
    void remove(Watch* watch);
    void select(bool on);

    std::shared_ptr<OwnKeyPresses> m_ownKeys;
    unsigned long m_activeWindow;
    std::unique_ptr<X11Connection> m_connection;
    int m_opcode = 0;                // XInput 2's, 0 without XInput 2.1
    QHash<quint32, quint32> m_masks; // key code -> X modifier mask, kept up to date
    QList<Watch*> m_watches;
};
