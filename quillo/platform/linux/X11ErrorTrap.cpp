#include "X11ErrorTrap.h"

namespace {
X11ErrorTrap* g_current = nullptr;

// Every request sent so far has been answered, its errors handled: a sync would only cost a round trip.
bool settled(Display* display) { return LastKnownRequestProcessed(display) + 1 >= NextRequest(display); }
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
    , m_outer(g_current)
{
    if (!settled(m_display))
        XSync(m_display, False); // errors of earlier requests are not ours to count
    m_previous = XSetErrorHandler(&X11ErrorTrap::handle);
    g_current = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    if (!settled(m_display))
        XSync(m_display, False);
    g_current = m_outer;
    XSetErrorHandler(m_previous);
}

int X11ErrorTrap::sync()
{
    if (!settled(m_display))
        XSync(m_display, False);
    return m_errors;
}

int X11ErrorTrap::count(unsigned char errorCode) const { return m_byCode[errorCode]; }

int X11ErrorTrap::handle(Display* display, XErrorEvent* event)
{
    for (X11ErrorTrap* trap = g_current; trap; trap = trap->m_outer) {
        if (trap->m_display == display) {
            ++trap->m_errors;
            ++trap->m_byCode[event->error_code];
            return 0;
        }
    }
    // Not a connection we watch: the handler that was there before decides.
    X11ErrorTrap* outermost = g_current;
    while (outermost && outermost->m_outer)
        outermost = outermost->m_outer;
    if (outermost && outermost->m_previous)
        return outermost->m_previous(display, event);
    return 0;
}
