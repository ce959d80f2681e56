#pragma once

#include <X11/Xlib.h>

// Counts the X errors of one connection while it lives, so a refused request (BadAccess on a key
// another client grabbed, BadWindow on a window that just went away) is a returned value, not a
// crash. Xlib's error handler is process-wide and Qt installs its own: the trap puts it back on
// destruction and forwards errors of other connections to it. Not re-entrant across threads;
// use it on the GUI thread.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far; returns the errors seen.
    int sync();
    int errorCount() const { return m_errors; }
    int count(unsigned char errorCode) const;

private:
    static int handle(Display* display, XErrorEvent* event);

    Display* m_display;
    XErrorHandler m_previous;
    X11ErrorTrap* m_outer;
    int m_errors = 0;
    int m_byCode[256] = {};
};
