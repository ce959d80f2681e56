#pragma once

#include "HoldKeyMonitor.h"
#include "ShortcutRegistry.h"

#include <QList>
#include <QSet>

// A registry whose "X server" is a set: grabs are recorded, combinations in takenByOthers are
// refused like a BadAccess, and tests press keys with press()/release().
class FakeShortcutRegistry final : public ShortcutRegistry {
    Q_OBJECT
public:
    using ShortcutRegistry::ShortcutRegistry;

    // What is grabbed right now.
    QSet<Shortcut> grabbed() const { return grabbedShortcuts(); }
    bool isGrabbed(const Shortcut& shortcut) const { return grabbedShortcuts().contains(shortcut); }

    // A key press as the server reports it: only grabbed combinations reach the registry, and a
    // held key repeats by pressing again without a release.
    void press(const Shortcut& shortcut);
    void release(const Shortcut& shortcut);
    void tap(const Shortcut& shortcut)
    {
        press(shortcut);
        release(shortcut);
    }
    // The keyboard mapping changed.
    void remap() { regrabAll(); }

    QSet<Shortcut> takenByOthers;
    bool unreachable = false; // no X display: every grab fails
    int grabCalls = 0;
    int ungrabCalls = 0;

protected:
    bool grab(const Shortcut& shortcut) override;
    void ungrab(const Shortcut& shortcut) override;
};

// A hold-key monitor driven by the test.
class FakeHoldKeyMonitor final : public HoldKeyMonitor {
    Q_OBJECT
public:
    using HoldKeyMonitor::HoldKeyMonitor;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return running; }

    void pressHoldKey()
    {
        if (running)
            deliverHoldKey(true);
    }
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
};
