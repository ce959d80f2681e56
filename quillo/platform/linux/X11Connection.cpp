#include "X11Connection.h"

#include "ShortcutRegistry.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>

X11Connection::X11Connection(const QByteArray& displayName, EventHandler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    const QByteArray name = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
    m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!m_display) {
        m_error = name.isEmpty() ? QStringLiteral("no X display (DISPLAY is not set)")
                                 : QStringLiteral("cannot open X display \"%1\"").arg(QString::fromLocal8Bit(name));
        return;
    }
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Connection::drain);
}

X11Connection::~X11Connection()
{
    if (m_display)
        XCloseDisplay(m_display); // gives back every grab and selection of this connection
}

void X11Connection::drain()
{
    m_drainQueued = false;
    if (!m_display)
        return;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (m_handler)
            m_handler(event);
    }
}

void X11Connection::drainSoon()
{
    if (m_drainQueued || !m_display)
        return;
    m_drainQueued = true;
    QTimer::singleShot(0, this, &X11Connection::drain);
}
