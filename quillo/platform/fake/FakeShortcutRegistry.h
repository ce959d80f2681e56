#pragma once

#include "HoldKeyMonitor.h"
#include "ShortcutRegistry.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

class FakeWindowSystem;

// A registry whose "X server" is a set: grabs are recorded, combinations in takenByOthers are
// refused like a BadAccess, and tests press keys with press()/release(). Once told the desktop's
// windows (echoKeysTo), what it holds is told to their OwnKeyPresses and every press is heard by
// their watches of the user's keys too, as the real server's raw key events are.
class FakeShortcutRegistry final : public ShortcutRegistry {
    Q_OBJECT
public:
    using ShortcutRegistry::ShortcutRegistry;

    void echoKeysTo(FakeWindowSystem* windows);

    // What is grabbed right now.
    QSet<Shortcut> grabbed() const { return grabbedShortcuts(); }
    bool isGrabbed(const Shortcut& shortcut) const { return grabbedShortcuts().contains(shortcut); }
    // Taken for a short while (ShortcutRegistry::takeKey): its presses come to us, not to the windows.
    bool isTaken(const Shortcut& key) const { return isTakenKey(key); }

    // A key press as the server reports it: only grabbed combinations reach the registry, and a
    // held key repeats by pressing again without a release. The watches hear every press, its
    // modifiers' first.
    void press(const Shortcut& shortcut);
    void release(const Shortcut& shortcut);
    void tap(const Shortcut& shortcut)
    {
        press(shortcut);
        release(shortcut);
    }
    // The keyboard mapping changed.
    void remap() { regrabAll(); }

    // A key the user types that is no shortcut: held, it comes to the holder; otherwise it reaches
    // the active application (typedToApplication). The watches hear it either way.
    void type(const TypedKey& key);
    void type(const QString& text);
    QList<TypedKey> typedToApplication;
    bool keyboardTakenByOthers = false; // holdKeyboard() fails

    QSet<Shortcut> takenByOthers;
    bool unreachable = false; // no X display: every grab fails
    int grabCalls = 0;
    int ungrabCalls = 0;

protected:
    bool grab(const Shortcut& shortcut) override;
    void ungrab(const Shortcut& shortcut) override;
    bool grabKeyboard() override;
    void ungrabKeyboard() override;

private:
    void tellOwnKeys();
    QPointer<FakeWindowSystem> m_windows;
    QHash<Shortcut, int> m_grabs; // grabs taken and not given back
};

// A hold-key monitor driven by the test. Once told the desktop's windows (echoKeysTo), its key is
// told to their OwnKeyPresses while it runs, and its presses are heard by their watches.
class FakeHoldKeyMonitor final : public HoldKeyMonitor {
    Q_OBJECT
public:
    using HoldKeyMonitor::HoldKeyMonitor;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return running; }
    void echoKeysTo(FakeWindowSystem* windows);

    void pressHoldKey();
    void releaseHoldKey()
    {
        if (running)
            deliverHoldKey(false);
    }
    void pressOtherKey()
    {
        if (running)
            deliverOtherKeyPress();
    }

    bool running = false;
    bool startFails = false;
    int starts = 0;

protected:
    void keyChanged() override { tellOwnKeys(); }

private:
    void tellOwnKeys();
    QPointer<FakeWindowSystem> m_windows;
};
