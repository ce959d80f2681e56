#pragma once

#include "Shortcut.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>

// One key press as a watch of the whole desktop's keys hears it. The code is the key's: an X key
// code in the X11 back-end (the fakes use the keysym); the modifiers are those held at the press.
struct HeardKeyPress {
    quint32 code = 0;
    ShortcutModifiers modifiers;
    bool isModifier = false; // the key is a modifier itself (Shift, Control, Alt, Super, ...)
};

// Tells the key presses Quillo sends or owns apart from the user's typing, for the watch of the
// user's keys (WindowSystem::watchUserMoves), which hears them all alike: the echo of a chord we
// posted, a press of one of our global shortcuts, the hold key.
//
// A chord's keys come back once each, in the order the server handled them, to every watch that
// listened when it was posted: each watch expects them by key code, and any other press is the
// user's. An echo that never comes (the watch missed it) is forgotten after echoLifetimeMs, so it
// cannot take the user's later press of that key for ours.
//
// Fed by the key synthesizer (expectEchoes), the shortcut registry's back-end (setShortcutKeys,
// setKeyboardHeld) and the hold-key monitor (setHoldKey); consulted by each watch through its own Listener. The GUI
// thread's alone.
class OwnKeyPresses {
public:
    enum class Origin {
        User,        // the user typed it
        Modifier,    // a modifier alone: typing nothing yet
        OurChord,    // the echo of a chord we posted
        OurShortcut, // one of our global shortcuts, with exactly its modifiers
        HoldKey,     // the hold key, with whatever modifiers
        Held,        // typed while our shortcuts' back-end holds the keyboard: it reached no application
    };
    struct ShortcutKey {
        quint32 code = 0;
        ShortcutModifiers modifiers;
        friend bool operator==(const ShortcutKey& a, const ShortcutKey& b)
        {
            return a.code == b.code && a.modifiers == b.modifiers;
        }
    };

    static constexpr int echoLifetimeMs = 5000;
    // Milliseconds on a monotonic clock; the steady clock when none is given.
    using Clock = std::function<qint64()>;

    explicit OwnKeyPresses(Clock clock = {});
    ~OwnKeyPresses();
    OwnKeyPresses(const OwnKeyPresses&) = delete;
    OwnKeyPresses& operator=(const OwnKeyPresses&) = delete;

    // The watch of one stream of key presses. It expects the echoes of the chords posted from its
    // making on, and outlives its OwnKeyPresses safely (then every non-modifier is the user's).
    class Listener {
    public:
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

        // Whose the press is; an expected echo it matches is used up.
        Origin classify(const HeardKeyPress& press);
        bool isUsersKey(const HeardKeyPress& press) { return classify(press) == Origin::User; }

    private:
        friend class OwnKeyPresses;
        explicit Listener(OwnKeyPresses& owner);
        struct Echo {
            quint32 code;
            qint64 expires;
        };
        OwnKeyPresses* m_owner;
        QList<Echo> m_echoes; // in the order posted
    };
    std::unique_ptr<Listener> listen();

    // The non-modifier key presses of a chord about to be posted, one entry per press.
    void expectEchoes(const QList<quint32>& codes);
    // Every key combination our global shortcuts hold now (the keys taken for a while included).
    void setShortcutKeys(const QList<ShortcutKey>& keys);
    QList<ShortcutKey> shortcutKeys() const { return m_shortcutKeys; }
    // The hold key's code while it is watched; 0 when none is.
    void setHoldKey(quint32 code) { m_holdKey = code; }
    quint32 holdKey() const { return m_holdKey; }
    // The whole keyboard is ours for now (ShortcutRegistry::holdKeyboard): what is typed goes to us.
    void setKeyboardHeld(bool held) { m_keyboardHeld = held; }

private:
    qint64 now() const;

    Clock m_clock;
    QList<Listener*> m_listeners;
    QList<ShortcutKey> m_shortcutKeys;
    quint32 m_holdKey = 0;
    bool m_keyboardHeld = false;
};
