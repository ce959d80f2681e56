#include "X11UserMoves.h"

#include "OwnKeyPresses.h"
#include "X11RawKeys.h"

#include <QLoggingCategory>

// Xlib last: its macros (Status, Bool, None) clash with Qt's headers.
#include "X11Connection.h"
#include "X11ErrorTrap.h"
#include "Logging.h"
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

namespace {

// The X modifier mask of every key code the modifier mapping names.
QHash<quint32, quint32> modifierMasks(Display* display)
{
    QHash<quint32, quint32> masks;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return masks;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i])
                masks[code] |= 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return masks;
}

QSet<quint32> keysDown(Display* display)
{
    QSet<quint32> down;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (quint32 code = 0; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            down.insert(code);
    }
    return down;
}

} // namespace

struct X11UserMoves::Watch {
    std::function<void(WindowSystem::UserMove)> moved;
    X11RawKeys keys;
    // Made before the watch begins: it expects every chord whose keys the watch hears.
    std::unique_ptr<OwnKeyPresses::Listener> ours;
    // The serial of the request that began it: an event of an earlier moment is not its.
    unsigned long since = 0;
};

class X11UserMoves::Handle final : public QObject {
public:
    Handle(std::shared_ptr<X11UserMoves> moves, std::unique_ptr<Watch> watch)
        : m_moves(std::move(moves))
        , m_watch(std::move(watch))
    {
    }
    ~Handle() override { m_moves->remove(m_watch.get()); }

private:
    std::shared_ptr<X11UserMoves> m_moves;
    std::unique_ptr<Watch> m_watch;
};

X11UserMoves::X11UserMoves(const QByteArray& displayName, std::shared_ptr<OwnKeyPresses> ownKeys,
    unsigned long activeWindow)
    : m_ownKeys(std::move(ownKeys))
    , m_activeWindow(activeWindow)
    , m_connection(std::make_unique<X11Connection>(displayName, [this](XEvent& event) { handle(event); }))
{
    if (!isOpen())
        return;
    Display* display = m_connection->display();
    m_masks = modifierMasks(display);
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2; // raw events reach us during other clients' grabs since 2.1
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        && XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1)))
        m_opcode = opcode;
    else
        qCInfo(lcWindows) << "No XInput 2.1: keys typed elsewhere are not seen";
    // Tried once here, with the round trips an error trap costs: a selection the server took once it
    // takes again, and a watch then costs no more than its key map.
    X11ErrorTrap trap(display);
    select(true);
    select(false);
    if (trap.sync() > 0)
        qCInfo(lcWindows) << "The desktop refused a watch of keys or of the active window";
}

X11UserMoves::~X11UserMoves() = default;

bool X11UserMoves::isOpen() const { return m_connection && m_connection->isOpen(); }

std::unique_ptr<QObject> X11UserMoves::watch(const std::shared_ptr<X11UserMoves>& self,
    std::function<void(WindowSystem::UserMove)> moved)
{
    auto watch = std::make_unique<Watch>();
    watch->moved = std::move(moved);
    if (self->m_ownKeys)
        watch->ours = self->m_ownKeys->listen();
    self->add(watch.get());
    return std::make_unique<Handle>(self, std::move(watch));
}

void X11UserMoves::select(bool on)
{
    Display* display = m_connection->display();
    XSelectInput(display, DefaultRootWindow(display), on ? PropertyChangeMask : NoEventMask);
    if (!m_opcode)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease); // to follow the modifiers held, which raw events do not carry
        XISetMask(bits, XI_RawButtonPress);
    }
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

void X11UserMoves::add(Watch* watch)
{
    Display* display = m_connection->display();
    if (m_watches.isEmpty())
        select(true);
    watch->keys.setModifierMap(m_masks);
    // The key map asked after the selection is the watch's one round trip: a key going down or up
    // after it is in our queue, with a serial from this request on.
    watch->since = NextRequest(display);
    watch->keys.setDown(keysDown(display));
    m_watches << watch;
    // Events the round trip read sit in Xlib's queue with nothing left on the socket to wake us.
    m_connection->drainSoon();
}

void X11UserMoves::remove(Watch* watch)
{
    m_watches.removeOne(watch);
    if (!m_watches.isEmpty() || !isOpen())
        return;
    // No round trip: events still on their way find no watch and are dropped.
    select(false);
    XFlush(m_connection->display());
}

void X11UserMoves::handle(XEvent& event)
{
    Display* display = m_connection->display();
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request == MappingModifier) {
            m_masks = modifierMasks(display);
            for (Watch* watch : std::as_const(m_watches))
                watch->keys.setModifierMap(m_masks);
        }
        return;
    }
    const unsigned long serial = event.xany.serial;
    // A watch a move ends may end others, or begin one: each is asked whether it still listens.
    const QList<Watch*> watches = m_watches;
    auto listening = [&](Watch* watch) { return serial >= watch->since && m_watches.contains(watch); };
    if (event.type == PropertyNotify) {
        if (event.xproperty.atom != m_activeWindow)
            return;
        for (Watch* watch : watches) {
            if (listening(watch))
                watch->moved(WindowSystem::UserMove::ActiveWindowChanged);
        }
        return;
    }
    if (!m_opcode || event.type != GenericEvent || event.xcookie.extension != m_opcode
        || !XGetEventData(display, &event.xcookie))
        return;
    const int type = event.xcookie.evtype;
    const auto code = quint32(static_cast<const XIRawEvent*>(event.xcookie.data)->detail);
    XFreeEventData(display, &event.xcookie);
    if (type == XI_RawButtonPress) {
        // The wheel's buttons (4 to 7) scroll: no click that could copy or select.
        if (code >= 4 && code <= 7)
            return;
        for (Watch* watch : watches) {
            if (listening(watch))
                watch->moved(WindowSystem::UserMove::PointerPressed);
        }
        return;
    }
    if (type != XI_RawKeyPress && type != XI_RawKeyRelease)
        return;
    const KeySym keysym = type == XI_RawKeyPress ? XkbKeycodeToKeysym(display, KeyCode(code), 0, 0) : NoSymbol;
    const bool isModifier = IsModifierKey(keysym);
    const bool escape = keysym == XK_Escape;
    for (Watch* watch : watches) {
        if (!listening(watch))
            continue;
        if (type == XI_RawKeyRelease) {
            watch->keys.release(code);
            continue;
        }
        const HeardKeyPress press = watch->keys.press(code, isModifier);
        const OwnKeyPresses::Origin origin = watch->ours
            ? watch->ours->classify(press)
            : (press.isModifier ? OwnKeyPresses::Origin::Modifier : OwnKeyPresses::Origin::User);
        if (origin == OwnKeyPresses::Origin::User)
            watch->moved(escape ? WindowSystem::UserMove::EscapeTyped : WindowSystem::UserMove::KeyTyped);
        else if (origin != OwnKeyPresses::Origin::Modifier)
            qCDebug(lcKeyCodes) << "key" << code << "is ours, not typed by the user:" << int(origin);
    }
}
