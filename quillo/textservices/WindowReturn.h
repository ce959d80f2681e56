#pragma once

#include <QtGlobal>

#include <functional>

class OwnWindows;
class QObject;
class WindowSystem;

// Work queued before one of our own windows took the active window (the picker, the reply panel)
// never fails because of it: it waits for its own window to be active again, at most `boundMs`.
// `done(true)` once `window` is the active one (at once, from the event loop, when it is already);
// `done(false)` when another application's window became active, or at the bound. Nothing is
// answered once `context` is gone.
void awaitOwnWindowsGone(QObject* context, WindowSystem& windows, const OwnWindows* own, quint64 window, int boundMs,
    std::function<void(bool back)> done);

// A key pressed while our `leaving` window (a picker the user just clicked away from) is still the
// active one, before the window manager moved the focus: `done()` once a window of the user's (neither
// `leaving` nor another of ours) is active, at once from the event loop when one is, or at the bound.
void awaitUsersWindow(QObject* context, WindowSystem& windows, const OwnWindows* own, quint64 leaving, int boundMs,
    std::function<void()> done);
