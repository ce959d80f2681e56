#include "FakeShortcutRegistry.h"

void FakeShortcutRegistry::press(const Shortcut& shortcut)
{
    if (isGrabbed(shortcut) || isTakenKey(shortcut))
        deliverPress(shortcut);
}

void FakeShortcutRegistry::release(const Shortcut& shortcut)
{
    if (isGrabbed(shortcut))
        deliverRelease(shortcut);
}

bool FakeShortcutRegistry::grab(const Shortcut& shortcut)
{
    ++grabCalls;
    if (unreachable) {
        setErrorString(QStringLiteral("no X display"));
        return false;
    }
    return !takenByOthers.contains(shortcut);
}

void FakeShortcutRegistry::ungrab(const Shortcut&) { ++ungrabCalls; }

bool FakeHoldKeyMonitor::start()
{
    ++starts;
    stop();
    if (startFails) {
        setErrorString(QStringLiteral("no X display"));
        return false;
    }
    running = true;
    return true;
}

void FakeHoldKeyMonitor::stop()
{
    HoldKeyMonitor::stop();
    running = false;
}
