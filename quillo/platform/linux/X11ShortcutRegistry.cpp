/*
 * Maps each shortcut to passive grabs of a keycode plus X modifier mask on the root window, one
 * for each lock variant, and turns the connection's KeyPress and KeyRelease events back into
 * shortcut presses and releases. m_grabs is the one record of what is held: grab appends to it,
 * ungrab removes from it, and each change is passed to ownKeys through tellOwnKeys. The keyboard
 * hold lives in two flags. Grabbed means the hold was asked for, paused means it is let go for a
 * chord, and the active X grab exists only when grabbed and not paused. While the keyboard is
 * held, presses matching no grab become TypedKey values.
 */
#include "X11ShortcutRegistry.h"

#include "OwnKeyPresses.h"
#include "ShortcutSymbols.h"
#include "X11Connection.h"
#include "X11ErrorTrap.h"
#include "X11RawKeys.h"

#include <algorithm>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// An event's state is masked with these, so Ctrl+S with Num Lock on (ControlMask|Mod2Mask)
// compares as ControlMask and matches its grab.
constexpr unsigned int kRelevantModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
// Caps Lock, Num Lock and Mod5 (Scroll Lock or Level 3 on some layouts) must not matter.
constexpr unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, Mod5Mask, LockMask | Mod2Mask, LockMask | Mod5Mask,
    Mod2Mask | Mod5Mask, LockMask | Mod2Mask | Mod5Mask};

// The Qt key of a keysym that types no text; 0 for those a held keyboard does not pass on.
int qtKeyOf(KeySym keysym)
{
    switch (keysym) {
    case XK_Return:
        return Qt::Key_Return;
    case XK_KP_Enter:
        return Qt::Key_Enter;
    case XK_Escape:
        return Qt::Key_Escape;
    case XK_BackSpace:
        return Qt::Key_Backspace;
    case XK_Tab:
        return Qt::Key_Tab;
    case XK_ISO_Left_Tab:
        return Qt::Key_Backtab;
    case XK_Delete:
        return Qt::Key_Delete;
    case XK_Left:
        return Qt::Key_Left;
    case XK_Right:
        return Qt::Key_Right;
    case XK_Up:
        return Qt::Key_Up;
    case XK_Down:
        return Qt::Key_Down;
    case XK_Home:
        return Qt::Key_Home;
    case XK_End:
        return Qt::Key_End;
    // Any other keysym gives 0, and typed then drops the key.
    default:
        return 0;
    }
}

// The text a keysym types: Latin-1 keysyms are their own code points, and those of the Unicode
// range carry theirs.
QString textOf(KeySym keysym)
{
    // Printable ASCII and 0xa0 to 0xff map straight to a character: keysym 0xe9 gives U+00E9. The
    // control ranges give nothing.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return QString(QChar(char16_t(keysym)));
    // A keysym in the Unicode range is 0x01000000 plus the code point: 0x010020ac gives U+20AC.
    if ((keysym & 0xff000000) == 0x01000000) {
        const char32_t code = char32_t(keysym & 0x00ffffff);
        return QString::fromUcs4(&code, 1);
    }
    return {};
}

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
    // Once the registry is gone, ownKeys no longer takes presses of these combinations for ours.
    if (m_ownKeys)
        m_ownKeys->setShortcutKeys({});
}

void X11ShortcutRegistry::tellOwnKeys()
{
    if (!m_ownKeys)
        return;
    // The list is rebuilt from m_grabs on every change, so ownKeys always gets the whole current
    // set, never a difference.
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
    // A failed connect is not tried again: every later call returns false at once without opening
    // a connection.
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
    // With detectable auto-repeat, a held key sends repeated presses without fake releases between
    // them. The connection is kept even when the server does not support it.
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
    // A key with no keysym, or a keysym no key of the current layout produces, ends as keycode 0
    // and is not grabbed.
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
        // Each combination is grabbed eight times. Ctrl+S is grabbed with ControlMask,
        // ControlMask|LockMask and so on, so it still fires with Caps Lock or Num Lock on.
        for (const unsigned int variant : kLockVariants)
            XGrabKey(display, keycode, grab.modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
        // XGrabKey sends no reply. sync waits until the server has handled all eight grabs, so the
        // trap has counted every BadAccess before it is read.
        trap.sync();
        refused = trap.count(BadAccess);
        errors = trap.errorCount();
        // BadAccess alone means another client holds the combination, which is expected. Only
        // other errors are logged as unexpected.
        if (errors > refused)
            qCWarning(lcShortcuts) << "Grabbing" << ShortcutSymbols::displayText(shortcut) << "failed with"
                                   << errors - refused << "unexpected X errors";
        if (errors > 0)
            ungrabKeys(grab); // half a grab fires only with some lock states: give it all back
    }
    m_connection->drainSoon();
    // A failed grab is never recorded, so ungrab and tellOwnKeys never see it.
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
    // Without an open connection nothing can be grabbed, so there is nothing to release.
    if (!m_connection || !m_connection->isOpen())
        return;
    // The loop walks backwards so removeAt does not skip the next entry. Every grab of this
    // shortcut is removed, duplicates included.
    for (qsizetype i = m_grabs.size() - 1; i >= 0; --i) {
        if (m_grabs[i].shortcut != shortcut)
            continue;
        ungrabKeys(m_grabs[i]);
        m_grabs.removeAt(i);
    }
    tellOwnKeys();
    // XFlush sends the ungrab requests without waiting, and no error is checked.
    XFlush(m_connection->display());
}

bool X11ShortcutRegistry::takeKeyboard()
{
    Display* display = m_connection->display();
    const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync,
        CurrentTime);
    m_connection->drainSoon();
    // On failure nothing changes, and ownKeys is told only once the grab holds.
    if (status != GrabSuccess) {
        qCInfo(lcShortcuts) << "The keyboard could not be held: another application holds it (" << status << ")";
        return false;
    }
    if (m_ownKeys)
        m_ownKeys->setKeyboardHeld(true);
    return true;
}

bool X11ShortcutRegistry::grabKeyboard()
{
    if (!ensureConnection())
        return false;
    // A fresh hold starts unpaused, and m_keyboardGrabbed records whether the X grab was taken.
    m_keyboardPaused = false;
    m_keyboardGrabbed = takeKeyboard();
    return m_keyboardGrabbed;
}

void X11ShortcutRegistry::ungrabKeyboard()
{
    // While paused, the X grab was already let go in pauseKeyboardHold, so it is not released a
    // second time. ownKeys is told the keyboard is not held in either case.
    const bool grabbed = m_keyboardGrabbed && !m_keyboardPaused;
    m_keyboardGrabbed = false;
    m_keyboardPaused = false;
    if (m_ownKeys)
        m_ownKeys->setKeyboardHeld(false);
    if (!grabbed || !m_connection || !m_connection->isOpen())
        return;
    Display* display = m_connection->display();
    XUngrabKeyboard(display, CurrentTime);
    // The round trip makes the server handle the ungrab and puts every key event sent before it
    // into Xlib's queue, so the loop below sees every key typed during the hold.
    XSync(display, False);
    // The keys typed before the grab ended are the holder's: handed over now, in order. Our
    // shortcuts among them stay queued for the event loop.
    QList<XEvent> shortcuts;
    XEvent event;
    // XCheckTypedEvent takes KeyPress events oldest first and leaves events of other types queued.
    while (XCheckTypedEvent(display, KeyPress, &event)) {
        const unsigned int state = event.xkey.state & kRelevantModifiers;
        const bool ours = std::any_of(m_grabs.cbegin(), m_grabs.cend(),
            [&](const Grab& grab) { return grab.keycode == event.xkey.keycode && grab.modifiers == state; });
        if (ours)
            shortcuts << event;
        else
            typed(event);
    }
    // XPutBackEvent pushes each event to the head of the queue. Putting back B and then A for
    // shortcuts A, B restores the order A, B.
    for (auto it = shortcuts.rbegin(); it != shortcuts.rend(); ++it)
        XPutBackEvent(display, &*it);
    // Lets the events put back reach handleEvent without waiting for new socket data.
    m_connection->drainSoon();
}

void X11ShortcutRegistry::pauseKeyboardHold()
{
    // Pausing when not held or already paused does nothing, so repeated pauses do not stack.
    if (!m_keyboardGrabbed || m_keyboardPaused)
        return;
    m_keyboardPaused = true;
    if (m_ownKeys)
        m_ownKeys->setKeyboardHeld(false);
    // Let go before the chord, on another connection, reaches the server: a round trip here.
    XUngrabKeyboard(m_connection->display(), CurrentTime);
    XSync(m_connection->display(), False);
    m_connection->drainSoon();
}

void X11ShortcutRegistry::resumeKeyboardHold()
{
    if (!m_keyboardGrabbed || !m_keyboardPaused)
        return;
    m_keyboardPaused = false;
    // If the grab cannot be taken again, paused stays true. ungrabKeyboard then skips releasing a
    // grab that is not there, and a later resume tries again.
    if (!takeKeyboard())
        m_keyboardPaused = true; // the keys reach the active window until the hold ends
}

void X11ShortcutRegistry::typed(XEvent& event)
{
    char buffer[16] = {};
    KeySym keysym = NoSymbol;
    // The lookup applies the event's state, so Shift+a gives the keysym for A. Only the keysym is
    // used, not the buffer.
    XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
    if (keysym == NoSymbol || IsModifierKey(keysym))
        return;
    TypedKey key;
    // The full state is passed, and shortcutModifiers keeps only Control, Option, Shift and
    // Command.
    key.modifiers = X11RawKeys::shortcutModifiers(event.xkey.state);
    key.text = textOf(keysym);
    // A letter is sent as its upper case, so typing a gives key 0x41 with text "a".
    key.key = key.text.isEmpty() ? qtKeyOf(keysym) : int(key.text.at(0).toUpper().unicode());
    if (key.key == 0) {
        qCDebug(lcKeyCodes) << "a key with keysym" << Qt::hex << keysym << "typed while held is not passed on";
        return;
    }
    deliverTyped(key);
}

void X11ShortcutRegistry::handleEvent(XEvent& event)
{
    switch (event.type) {
    case KeyPress: {
        const unsigned int state = event.xkey.state & kRelevantModifiers;
        for (const Grab& grab : std::as_const(m_grabs)) {
            if (grab.keycode == event.xkey.keycode && grab.modifiers == state) {
                // The repeat is only logged here. deliverPress is still called, and the registry's
                // held flag handles the repeat.
                if (heldShortcuts().contains(grab.shortcut))
                    qCDebug(lcShortcuts) << "Auto-repeat of" << ShortcutSymbols::displayText(grab.shortcut)
                                         << "dropped";
                deliverPress(grab.shortcut);
                // The first matching grab wins, and the press is not also treated as typed.
                return;
            }
        }
        // A press matching no grab reaches this connection only through the active keyboard grab.
        if (holdsKeyboard())
            typed(event);
        break;
    }
    case KeyRelease: {
        // While our grab is active every key's release comes here (the Alt of Alt+S too), and the
        // modifiers may already be up: match the key alone against what is held.
        // Found first, delivered after: a key-up handler may take or free keys, and so the grabs.
        const QSet<Shortcut> held = heldShortcuts();
        QList<Shortcut> released;
        for (const Grab& grab : std::as_const(m_grabs)) {
            // Only the keycode is matched. Releasing the S of Alt+S after Alt is up still ends
            // Alt+S.
            if (grab.keycode == event.xkey.keycode && held.contains(grab.shortcut))
                released << grab.shortcut;
        }
        for (const Shortcut& shortcut : std::as_const(released))
            deliverRelease(shortcut);
        break;
    }
    case MappingNotify:
        // Xlib's mapping is refreshed before the regrab, so keysyms resolve to the keycodes of the
        // new layout.
        XRefreshKeyboardMapping(&event.xmapping);
        // Changes to the pointer mapping do not touch the grabs.
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier) {
            qCInfo(lcShortcuts) << "Keyboard mapping changed; taking the shortcuts again";
            regrabAll();
        }
        break;
    default:
        break;
    }
}
