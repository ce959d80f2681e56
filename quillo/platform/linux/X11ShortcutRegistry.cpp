#include "X11ShortcutRegistry.h"

#include "OwnKeyPresses.h"
#include "ShortcutSymbols.h"
#include "X11Connection.h"
#include "X11ErrorTrap.h"
#include "X11RawKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

constexpr unsigned int kRelevantModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
// Caps Lock, Num Lock and Mod5 (Scroll Lock or Level 3 on some layouts) must not matter.
constexpr unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, Mod5Mask, LockMask | Mod2Mask, LockMask | Mod5Mask,
    Mod2Mask | Mod5Mask, LockMask | Mod2Mask | Mod5Mask};

} // namespace

X11ShortcutRegistry::X11ShortcutRegistry(const QByteArray& displayName, std::shared_ptr<OwnKeyPresses> ownKeys,
    QObject* parent)
    : ShortcutRegistry(parent)
    , m_displayName(displayName)
    , m_ownKeys(std::move(ownKeys))
{
}

X11ShortcutRegistry::~X11ShortcutRegistry()
{
    if (m_ownKeys)
        m_ownKeys->setShortcutKeys({});
}

void X11ShortcutRegistry::tellOwnKeys()
{
    if (!m_ownKeys)
        return;
    QList<OwnKeyPresses::ShortcutKey> keys;
    for (const Grab& grab : std::as_const(m_grabs))
        keys << OwnKeyPresses::ShortcutKey{grab.keycode, grab.shortcut.modifiers};
    m_ownKeys->setShortcutKeys(keys);
}

bool X11ShortcutRegistry::isConnected() { return ensureConnection(); }

bool X11ShortcutRegistry::ensureConnection()
{
    if (m_connection)
        return m_connection->isOpen();
    if (m_connectTried)
        return false;
    m_connectTried = true;
    auto connection = std::make_unique<X11Connection>(m_displayName, [this](XEvent& event) { handleEvent(event); });
    if (!connection->isOpen()) {
        setErrorString(QStringLiteral("global shortcuts need an X11 session: ") + connection->errorString());
        qCCritical(lcShortcuts).noquote() << "Global shortcuts are off:" << connection->errorString();
        return false;
    }
    Bool supported = False;
    XkbSetDetectableAutoRepeat(connection->display(), True, &supported);
    if (!supported)
        qCWarning(lcShortcuts) << "The X server has no detectable auto-repeat; held shortcuts rely on the press filter";
    m_connection = std::move(connection);
    m_connection->drainSoon();
    return true;
}

bool X11ShortcutRegistry::grab(const Shortcut& shortcut)
{
    if (!ensureConnection())
        return false;
    Display* display = m_connection->display();
    const quint32 keysym = ShortcutSymbols::keysymForKey(shortcut.key);
    const KeyCode keycode = keysym ? XKeysymToKeycode(display, keysym) : 0;
    if (keycode == 0) {
        qCWarning(lcShortcuts).noquote() << "No key on this keyboard produces"
                                         << ShortcutSymbols::keyName(shortcut.key);
        return false;
    }
    const Grab grab{shortcut, keycode, X11RawKeys::xMask(shortcut.modifiers)};
    const Window root = DefaultRootWindow(display);
    int refused = 0;
    int errors = 0;
    {
        X11ErrorTrap trap(display);
        for (const unsigned int variant : kLockVariants)
            XGrabKey(display, keycode, grab.modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
        trap.sync();
        refused = trap.count(BadAccess);
        errors = trap.errorCount();
        if (errors > refused)
            qCWarning(lcShortcuts) << "Grabbing" << ShortcutSymbols::displayText(shortcut) << "failed with"
                                   << errors - refused << "unexpected X errors";
        if (errors > 0)
            ungrabKeys(grab); // half a grab fires only with some lock states: give it all back
    }
    m_connection->drainSoon();
    if (errors > 0)
        return false;
    m_grabs << grab;
    tellOwnKeys();
    qCDebug(lcKeyCodes) << "Grabbed" << ShortcutSymbols::displayText(shortcut) << "keycode" << keycode;
    return true;
}

void X11ShortcutRegistry::ungrabKeys(const Grab& grab)
{
    Display* display = m_connection->display();
    const Window root = DefaultRootWindow(display);
    for (const unsigned int variant : kLockVariants)
        XUngrabKey(display, grab.keycode, grab.modifiers | variant, root);
}

void X11ShortcutRegistry::ungrab(const Shortcut& shortcut)
{
    if (!m_connection || !m_connection->isOpen())
        return;
    for (qsizetype i = m_grabs.size() - 1; i >= 0; --i) {
        if (m_grabs[i].shortcut != shortcut)
            continue;
        ungrabKeys(m_grabs[i]);
        m_grabs.removeAt(i);
    }
    tellOwnKeys();
    XFlush(m_connection->display());
}

void X11ShortcutRegistry::handleEvent(XEvent& event)
{
    switch (event.type) {
    case KeyPress: {
        const unsigned int state = event.xkey.state & kRelevantModifiers;
        for (const Grab& grab : std::as_const(m_grabs)) {
            if (grab.keycode == event.xkey.keycode && grab.modifiers == state) {
                if (heldShortcuts().contains(grab.shortcut))
                    qCDebug(lcShortcuts) << "Auto-repeat of" << ShortcutSymbols::displayText(grab.shortcut)
                                         << "dropped";
                deliverPress(grab.shortcut);
                return;
            }
        }
        break;
    }
    case KeyRelease: {
        // While our grab is active every key's release comes here (the Alt of Alt+S too), and the
        // modifiers may already be up: match the key alone against what is held.
        const QSet<Shortcut> held = heldShortcuts();
        for (const Grab& grab : std::as_const(m_grabs)) {
            if (grab.keycode == event.xkey.keycode && held.contains(grab.shortcut))
                deliverRelease(grab.shortcut);
        }
        break;
    }
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier) {
            qCInfo(lcShortcuts) << "Keyboard mapping changed; taking the shortcuts again";
            regrabAll();
        }
        break;
    default:
        break;
    }
}
