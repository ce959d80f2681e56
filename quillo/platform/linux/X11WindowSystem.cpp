#include "X11WindowSystem.h"

#include "OwnKeyPresses.h"
#include "Timings.h"
#include "X11UserMoves.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <xcb/xcb.h>
#include <QLoggingCategory>
#include <QRegion>
#include <QTimer>

#include <vector>

// Xlib last: its macros (Status, Bool, None) clash with Qt's headers.
#include "X11Connection.h"
#include "X11ErrorTrap.h"
#include "X11Properties.h"
#include "Logging.h"
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/shape.h>

namespace {

// Qt writes the hints of our windows as it creates them, on a connection of its own, and may not
// have sent them yet: a round trip there puts them before ours, which they would undo otherwise.
void syncWithQt()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

X11WindowSystem::X11WindowSystem(std::shared_ptr<X11Connection> connection, std::shared_ptr<OwnKeyPresses> ownKeys,
    QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_ownKeys(std::move(ownKeys))
    , m_display(m_connection ? m_connection->display() : nullptr)
{
}

X11WindowSystem::~X11WindowSystem() = default;

bool X11WindowSystem::isAvailable() const { return m_display != nullptr; }

QString X11WindowSystem::errorString() const
{
    if (!m_connection)
        return QStringLiteral("no X connection");
    return m_connection->errorString();
}

unsigned long X11WindowSystem::atom(const char* name) { return XInternAtom(m_display, name, False); }

quint64 X11WindowSystem::activeWindowId()
{
    if (!m_display)
        return 0;
    const auto ids = X11Properties::cardinals(m_display, DefaultRootWindow(m_display), atom("_NET_ACTIVE_WINDOW"),
        XA_WINDOW);
    return ids.isEmpty() ? 0 : ids.first();
}

std::optional<WindowInfo> X11WindowSystem::activeWindow()
{
    const quint64 id = activeWindowId();
    if (!id || !windowExists(id))
        return std::nullopt;
    return describe(Window(id));
}

bool X11WindowSystem::windowExists(quint64 window)
{
    if (!m_display || !window)
        return false;
    X11ErrorTrap trap(m_display);
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(m_display, Window(window), &attributes);
    return ok && trap.sync() == 0;
}

WindowInfo X11WindowSystem::describe(unsigned long window)
{
    WindowInfo info;
    info.id = window;
    const auto pids = X11Properties::cardinals(m_display, window, atom("_NET_WM_PID"), XA_CARDINAL);
    info.pid = pids.isEmpty() ? 0 : qint64(pids.first());

    // WM_CLASS: instance and class, each NUL-terminated.
    const QList<QByteArray> names = X11Properties::bytes(m_display, window, XA_WM_CLASS, XA_STRING).split('\0');
    const QString instance = QString::fromLatin1(names.value(0));
    const QString windowClass = QString::fromLatin1(names.value(1));
    info.bundleId = windowClass;
    info.appName = windowClass;
    if (info.appName.isEmpty() && info.pid > 0) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(info.pid));
        if (comm.open(QIODevice::ReadOnly))
            info.appName = QString::fromLocal8Bit(comm.readAll().trimmed());
    }
    if (info.appName.isEmpty())
        info.appName = instance;

    info.title = QString::fromUtf8(X11Properties::bytes(m_display, window, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
    if (info.title.isEmpty())
        info.title = QString::fromLatin1(X11Properties::bytes(m_display, window, XA_WM_NAME, XA_STRING));

    {
        X11ErrorTrap trap(m_display);
        Window root = None, child = None;
        int x = 0, y = 0, rootX = 0, rootY = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(m_display, Window(window), &root, &x, &y, &width, &height, &border, &depth)
            && XTranslateCoordinates(m_display, Window(window), root, 0, 0, &rootX, &rootY, &child) && trap.sync() == 0)
            info.frame = QRect(rootX, rootY, int(width), int(height));
    }

    info.isTerminal = terminalClasses().contains(windowClass.toLower())
        || terminalClasses().contains(instance.toLower());
    return info;
}

bool X11WindowSystem::isNormalWindow(unsigned long window)
{
    const auto types = X11Properties::cardinals(m_display, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
    if (!types.isEmpty())
        return types.first() == atom("_NET_WM_WINDOW_TYPE_NORMAL");
    // Without a type, a transient window is a dialog and any other one is normal.
    X11ErrorTrap trap(m_display);
    Window owner = None;
    return !XGetTransientForHint(m_display, window, &owner);
}

QList<WindowInfo> X11WindowSystem::applicationWindows()
{
    QList<WindowInfo> windows;
    if (!m_display)
        return windows;
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (const unsigned long id :
        X11Properties::cardinals(m_display, DefaultRootWindow(m_display), atom("_NET_CLIENT_LIST"), XA_WINDOW)) {
        if (!isNormalWindow(Window(id)))
            continue;
        const WindowInfo info = describe(Window(id));
        if (info.pid == ownPid)
            continue;
        windows << info;
    }
    return windows;
}

void X11WindowSystem::activate(quint64 window, std::function<void(bool)> done)
{
    if (!m_display || !windowExists(window)) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    if (activeWindowId() == window) {
        QTimer::singleShot(0, this, [done] { done(true); });
        return;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source indication: a pager, which window managers obey
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &event);
    XFlush(m_display);

    // The window manager answers by updating _NET_ACTIVE_WINDOW; re-read it from the event loop.
    auto* poll = new QTimer(this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    poll->setInterval(Timings::current().activationPollMs);
    connect(poll, &QTimer::timeout, this, [this, poll, clock, window, done] {
        const bool active = activeWindowId() == window;
        if (!active && clock->elapsed() < Timings::current().activationDeadlineMs)
            return;
        poll->stop();
        poll->deleteLater();
        if (!active)
            qCWarning(lcWindows) << "window" << Qt::hex << window << "did not become active";
        done(active);
    });
    poll->start();
}

void X11WindowSystem::showOnAllDesktops(quint64 ownWindow)
{
    if (!m_display || !ownWindow)
        return;
    // The property is read when the window is mapped; a mapped window needs the request instead.
    constexpr unsigned long allDesktops = 0xFFFFFFFF;
    XChangeProperty(m_display, Window(ownWindow), atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(ownWindow);
    event.xclient.message_type = atom("_NET_WM_DESKTOP");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(allDesktops);
    event.xclient.data.l[1] = 2;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &event);
    XFlush(m_display);
}

void X11WindowSystem::takeKeyboardFocus(quint64 ownWindow)
{
    if (!m_display || !ownWindow)
        return;
    X11ErrorTrap trap(m_display); // a window that is not viewable (yet) is a BadMatch, not a crash
    XSetInputFocus(m_display, Window(ownWindow), RevertToParent, CurrentTime);
    if (trap.sync() != 0)
        qCInfo(lcWindows) << "could not give the keyboard to window" << Qt::hex << ownWindow;
}

void X11WindowSystem::setTakesFocus(quint64 ownWindow, bool takes)
{
    if (!m_display || !ownWindow)
        return;
    syncWithQt();
    X11ErrorTrap trap(m_display);
    XWMHints hints = {};
    if (XWMHints* current = XGetWMHints(m_display, Window(ownWindow))) {
        hints = *current;
        XFree(current);
    }
    hints.flags |= InputHint;
    hints.input = takes ? True : False;
    XSetWMHints(m_display, Window(ownWindow), &hints);
    // WORKAROUND: Qt 6.4 lists WM_TAKE_FOCUS for every window, one that takes no focus too, and
    // answers the message with nothing; openbox 3.6 still picks such a window when another one
    // closes, and the keyboard lands nowhere. The protocol goes with the input hint. Without it
    // tst_app_onboarding::walkThroughEndGivesTheKeyboardBack fails.
    const Atom takeFocus = atom("WM_TAKE_FOCUS");
    QList<Atom> protocols;
    Atom* listed = nullptr;
    int count = 0;
    if (XGetWMProtocols(m_display, Window(ownWindow), &listed, &count)) {
        for (int i = 0; i < count; ++i) {
            if (listed[i] != takeFocus)
                protocols << listed[i];
        }
        XFree(listed);
    }
    if (takes)
        protocols << takeFocus;
    XSetWMProtocols(m_display, Window(ownWindow), protocols.data(), int(protocols.size()));
    if (trap.sync() != 0)
        qCInfo(lcWindows) << "could not tell the window manager whether window" << Qt::hex << ownWindow
                          << "takes the keyboard";
}

const QSet<QString>& X11WindowSystem::terminalClasses()
{
    static const QSet<QString> classes = {
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("terminator"),
        QStringLiteral("tilix"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("sakura"),
        QStringLiteral("terminology"),
        QStringLiteral("guake"),
        QStringLiteral("yakuake"),
        QStringLiteral("tilda"),
        QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"),
        QStringLiteral("kgx"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("roxterm"),
        QStringLiteral("cool-retro-term"),
        QStringLiteral("deepin-terminal"),
        QStringLiteral("ptyxis"),
        QStringLiteral("eterm"),
    };
    return classes;
}

bool X11WindowSystem::hasCompositingManager()
{
    if (!m_display)
        return false;
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display));
    return XGetSelectionOwner(m_display, atom(selection.constData())) != None;
}

bool X11WindowSystem::setWindowShape(quint64 ownWindow, const QRegion& shape)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!m_display || !ownWindow || !XShapeQueryExtension(m_display, &eventBase, &errorBase))
        return false;
    std::vector<XRectangle> rectangles;
    for (const QRect& r : shape)
        rectangles.push_back({short(r.x()), short(r.y()), ushort(r.width()), ushort(r.height())});
    syncWithQt(); // the window exists on the server before it is shaped
    X11ErrorTrap trap(m_display);
    XShapeCombineRectangles(m_display, Window(ownWindow), ShapeBounding, 0, 0, rectangles.data(),
        int(rectangles.size()), ShapeSet, Unsorted);
    return trap.sync() == 0;
}

std::optional<QPoint> X11WindowSystem::pointerPosition()
{
    if (!m_display)
        return std::nullopt;
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &buttons))
        return std::nullopt; // on another screen
    return QPoint(rootX, rootY);
}

namespace {

// Raw button presses on a connection of the watch's own.
class X11PointerPressWatch final : public PointerPressWatch {
public:
    X11PointerPressWatch(const QByteArray& displayName, std::function<void()> pressed)
        : m_pressed(std::move(pressed))
        , m_connection(displayName, [this](XEvent& event) { handle(event); })
    {
    }

    // Null when the server cannot tell raw presses (XInput 2.1, raw events during other clients' grabs).
    static std::unique_ptr<X11PointerPressWatch> open(const QByteArray& displayName, std::function<void()> pressed)
    {
        auto watch = std::make_unique<X11PointerPressWatch>(displayName, std::move(pressed));
        if (!watch->m_connection.isOpen())
            return nullptr;
        Display* display = watch->m_connection.display();
        int event = 0, error = 0;
        int major = 2, minor = 2;
        if (!XQueryExtension(display, "XInputExtension", &watch->m_opcode, &event, &error)
            || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
            qCInfo(lcWindows) << "No XInput 2.1: pointer presses elsewhere are not seen";
            return nullptr;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        X11ErrorTrap trap(display);
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        if (trap.sync() > 0) {
            qCInfo(lcWindows) << "Raw pointer presses refused: presses elsewhere are not seen";
            return nullptr;
        }
        watch->m_connection.drainSoon();
        return watch;
    }

    void catchUp() override
    {
        // The server sent every press it took before this round trip's request ahead of its reply.
        XSync(m_connection.display(), False);
        m_connection.drain();
    }

private:
    void handle(XEvent& event)
    {
        Display* display = m_connection.display();
        if (event.type != GenericEvent || event.xcookie.extension != m_opcode
            || event.xcookie.evtype != XI_RawButtonPress || !XGetEventData(display, &event.xcookie))
            return;
        const int button = static_cast<const XIRawEvent*>(event.xcookie.data)->detail;
        XFreeEventData(display, &event.xcookie);
        if (button < 4 || button > 7) // the wheel's buttons scroll
            m_pressed();
    }

    std::function<void()> m_pressed;
    X11Connection m_connection;
    int m_opcode = 0;
};

} // namespace

std::unique_ptr<PointerPressWatch> X11WindowSystem::watchPointerPresses(std::function<void()> pressed)
{
    if (!m_display)
        return nullptr;
    return X11PointerPressWatch::open(QByteArray(DisplayString(m_display)), std::move(pressed));
}

std::unique_ptr<QObject> X11WindowSystem::watchUserMoves(std::function<void(UserMove)> moved)
{
    if (!m_display)
        return nullptr;
    // One connection for every watch, opened at the first: a watch is made at every paste.
    if (!m_userMoves)
        m_userMoves = std::make_shared<X11UserMoves>(QByteArray(DisplayString(m_display)), m_ownKeys,
            atom("_NET_ACTIVE_WINDOW"));
    if (!m_userMoves->isOpen()) {
        m_userMoves.reset();
        return nullptr;
    }
    return X11UserMoves::watch(m_userMoves, std::move(moved));
}
