#pragma once

#include "ShortcutRegistry.h"

#include <QByteArray>
#include <QList>
#include <memory>

class OwnKeyPresses;
class X11Connection;
union _XEvent;

// Global shortcuts as passive key grabs on the root window of a private X connection.
//
// Each combination is grabbed eight times, once for every state of Caps Lock, Num Lock (Mod2) and
// Mod5, so it fires whatever the lock keys say. A combination another client already holds makes
// the server answer BadAccess: it is released again and reported unavailable. Detectable
// auto-repeat removes the fake releases of a held key; the repeated presses that remain are
// dropped by the registry's held flag. The connection is opened on first use; without one every
// shortcut is reported unavailable with errorString() saying why. Every combination held is told
// to `ownKeys`, so that the watch of the user's keys does not take a press of ours for their typing.
//
// Holding the keyboard is an active grab of it on the same connection: the keys typed meanwhile come
// here, and `ownKeys` is told, so that the watch (whose raw events come during grabs too) does not
// take them for keys that reached an application. The server would deliver the chords we post to
// the grab as well: the key synthesizer lets go of it around each one (pauseKeyboardHold).
class X11ShortcutRegistry final : public ShortcutRegistry {
    Q_OBJECT
public:
    // An empty name means $DISPLAY.
    explicit X11ShortcutRegistry(const QByteArray& displayName = {}, std::shared_ptr<OwnKeyPresses> ownKeys = {},
        QObject* parent = nullptr);
    ~X11ShortcutRegistry() override;

    bool isConnected();

    // Around a chord we post while the keyboard is held: let go of it, once the server has it, and
    // take it again after the chord. Nothing while the keyboard is not held.
    void pauseKeyboardHold();
    void resumeKeyboardHold();

protected:
    bool grab(const Shortcut& shortcut) override;
    void ungrab(const Shortcut& shortcut) override;
    bool grabKeyboard() override;
    void ungrabKeyboard() override;

private:
    struct Grab {
        Shortcut shortcut;
        unsigned int keycode;
        unsigned int modifiers;
    };
    bool ensureConnection();
    void handleEvent(_XEvent& event);
    void ungrabKeys(const Grab& grab);
    void tellOwnKeys();
    bool takeKeyboard();
    void typed(_XEvent& event);

    QByteArray m_displayName;
    std::shared_ptr<OwnKeyPresses> m_ownKeys;
    std::unique_ptr<X11Connection> m_connection;
    bool m_connectTried = false;
    QList<Grab> m_grabs;
    bool m_keyboardGrabbed = false;
    bool m_keyboardPaused = false;
};
