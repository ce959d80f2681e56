/*
 * Watches one key, the hold key, on a private X connection and turns its raw presses and releases
 * into hold-key down and up, with every other raw press reported as another key. start opens the
 * connection, checks for XInput 2.1, selects raw key events under an error trap and resolves the
 * keysym to a keycode. The connection is kept, which makes isRunning true, only once every step
 * has passed. The keycode is looked up again when the key setting or the keyboard mapping changes,
 * and each result is passed to ownKeys. stop and the destructor pass 0 instead.
 */
#include "X11HoldKeyMonitor.h"

#include "OwnKeyPresses.h"
#include "ShortcutRegistry.h"
#include "X11Connection.h"
#include "X11ErrorTrap.h"

#include <X11/extensions/XInput2.h>

X11HoldKeyMonitor::X11HoldKeyMonitor(const QByteArray& displayName, std::shared_ptr<OwnKeyPresses> ownKeys,
    QObject* parent)
    : HoldKeyMonitor(parent)
    , m_displayName(displayName)
    , m_ownKeys(std::move(ownKeys))
{
}

X11HoldKeyMonitor::~X11HoldKeyMonitor()
{
    // A keycode reaches ownKeys only while a connection is kept, so it is reset only then.
    if (m_ownKeys && m_connection)
        m_ownKeys->setHoldKey(0);
}

bool X11HoldKeyMonitor::start()
{
    // A second start first drops the old connection and clears the hold key in ownKeys, so start
    // also works as a restart.
    stop();
    auto connection = std::make_unique<X11Connection>(m_displayName, [this](XEvent& event) { handleEvent(event); });
    if (!connection->isOpen()) {
        setErrorString(QStringLiteral("the hold key needs an X11 session: ") + connection->errorString());
        qCCritical(lcShortcuts).noquote() << "Hold key is off:" << connection->errorString();
        return false;
    }
    Display* display = connection->display();
    int event = 0, error = 0;
    int major = 2, minor = 2; // raw events reach us during other clients' grabs since 2.1
    // XIQueryVersion is told the version we support and answers with the server's. A server
    // answering 2.0 fails the minor < 1 test, and the local connection is then destroyed unused.
    if (!XQueryExtension(display, "XInputExtension", &m_xiOpcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        setErrorString(QStringLiteral("the X server lacks XInput 2.1, needed to watch the hold key"));
        qCCritical(lcShortcuts) << "Hold key is off: no XInput 2.1 on this X server";
        return false;
    }

    // The mask has room for every XI event type, but only raw press and release are set, so the
    // server sends nothing else to this selection.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    {
        X11ErrorTrap trap(display);
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        // sync waits for the server's answer, so a refused selection shows up here and not as a
        // later error.
        if (trap.sync() > 0) {
            setErrorString(QStringLiteral("the X server refused raw key events"));
            qCCritical(lcShortcuts) << "Hold key is off: raw key events refused";
            return false;
        }
    }
    m_connection = std::move(connection);
    setErrorString({});
    // lookUpKeycode reads m_connection, so it must come after the move.
    lookUpKeycode();
    // Lets events Xlib already queued during the round trips above get handled without waiting for
    // new socket data.
    m_connection->drainSoon();
    qCInfo(lcShortcuts).noquote() << "Watching the hold key" << keyName();
    return true;
}

void X11HoldKeyMonitor::stop()
{
    HoldKeyMonitor::stop();
    if (m_ownKeys && m_connection)
        m_ownKeys->setHoldKey(0);
    m_connection.reset();
}

void X11HoldKeyMonitor::keyChanged()
{
    if (m_connection)
        lookUpKeycode();
}

void X11HoldKeyMonitor::lookUpKeycode()
{
    // XKeysymToKeycode gives 0 when no key of the current layout produces the keysym. isHoldKey is
    // then false for every event, and ownKeys is told 0.
    m_keycode = XKeysymToKeycode(m_connection->display(), key());
    if (m_ownKeys)
        m_ownKeys->setHoldKey(m_keycode);
    if (m_keycode == 0)
        qCWarning(lcShortcuts).noquote() << "No key on this keyboard produces" << keyName();
}

void X11HoldKeyMonitor::handleEvent(XEvent& event)
{
    if (event.type == MappingNotify) {
        // Xlib's mapping is refreshed first, so the lookup sees the new layout.
        XRefreshKeyboardMapping(&event.xmapping);
        lookUpKeycode();
        return;
    }
    if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode)
        return;
    Display* display = m_connection->display();
    if (!XGetEventData(display, &event.xcookie))
        return;
    const int type = event.xcookie.evtype;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    // The detail of a raw key event is its keycode. It is copied out because the cookie data is
    // invalid after XFreeEventData.
    const unsigned int keycode = unsigned(raw->detail);
    XFreeEventData(display, &event.xcookie);

    const bool isHoldKey = m_keycode != 0 && keycode == m_keycode;
    // Presses of other keys are reported, but their releases are ignored.
    if (type == XI_RawKeyPress) {
        if (isHoldKey)
            deliverHoldKey(true);
        else
            deliverOtherKeyPress();
    } else if (type == XI_RawKeyRelease && isHoldKey) {
        deliverHoldKey(false);
    }
}
