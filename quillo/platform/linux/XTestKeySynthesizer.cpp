#include "XTestKeySynthesizer.h"

#include "OwnKeyPresses.h"
#include "Timings.h"
#include "WindowSystem.h"
#include "X11ShortcutRegistry.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

// Xlib last: its macros clash with Qt's headers.
#include "X11Connection.h"
#include "Logging.h"
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

XTestKeySynthesizer::XTestKeySynthesizer(std::shared_ptr<X11Connection> connection, WindowSystem& windows,
    std::shared_ptr<OwnKeyPresses> ownKeys, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_windows(windows)
    , m_ownKeys(std::move(ownKeys))
{
    if (!m_connection || !m_connection->isOpen()) {
        m_error = m_connection ? m_connection->errorString() : QStringLiteral("no X connection");
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_connection->display(), &eventBase, &errorBase, &major, &minor)) {
        m_error = QStringLiteral("the X server has no XTest extension: keys cannot be sent");
        return;
    }
    m_display = m_connection->display();
}

XTestKeySynthesizer::~XTestKeySynthesizer() = default;

bool XTestKeySynthesizer::isAvailable() const { return m_display != nullptr; }

QList<unsigned char> XTestKeySynthesizer::heldModifiers()
{
    QList<unsigned char> held;
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map)
        return held;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (!code || held.contains(code) || !(keys[code / 8] & (1 << (code % 8))))
                continue;
            if (XkbKeycodeToKeysym(m_display, code, 0, 0) == XK_Num_Lock)
                continue;
            held << code;
        }
    }
    XFreeModifiermap(map);
    return held;
}

bool XTestKeySynthesizer::post(Chord chord, bool terminal)
{
    QList<KeySym> modifiers;
    KeySym key = NoSymbol;
    switch (chord) {
    case Chord::Copy: // never for a terminal, nor the line selection: sendChord refuses them
        modifiers << XK_Control_L;
        key = XK_c;
        break;
    case Chord::Paste:
        if (terminal) {
            modifiers << XK_Shift_L;
            key = XK_Insert;
        } else {
            modifiers << XK_Control_L;
            key = XK_v;
        }
        break;
    case Chord::SelectToLineStart:
        modifiers << XK_Shift_L;
        key = XK_Home;
        break;
    case Chord::Unselect:
        key = XK_Right;
        break;
    }
    QList<KeyCode> codes;
    for (const KeySym symbol : modifiers)
        codes << XKeysymToKeycode(m_display, symbol);
    const KeyCode keyCode = XKeysymToKeycode(m_display, key);
    if (!keyCode || codes.contains(0)) {
        m_error = QStringLiteral("the keyboard map has no key for the chord");
        return false;
    }
    // The server handles fake input at once: every watch listening now hears this key, and the
    // XSync below is over only once they have it in their queues.
    if (m_ownKeys)
        m_ownKeys->expectEchoes({keyCode});
    for (const KeyCode code : codes)
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keyCode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keyCode, False, CurrentTime);
    for (auto it = codes.crbegin(); it != codes.crend(); ++it)
        XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
    XSync(m_display, False);
    return true;
}

void XTestKeySynthesizer::sendChord(Chord chord, bool terminal, quint64 target, std::function<void(Result)> done)
{
    if (!m_display) {
        qCWarning(lcKeys) << "cannot send keys:" << m_error;
        QTimer::singleShot(0, this, [done] { done(Result::NotPosted); });
        return;
    }
    if (terminal && chord != Chord::Paste) {
        // Ctrl+Shift+C is ^C in xterm, Shift+Home an escape sequence: the program would get them.
        qCWarning(lcKeys) << "no chord but the paste key for a terminal: the others reach some terminal's program";
        QTimer::singleShot(0, this, [done] { done(Result::NotPosted); });
        return;
    }
    // The user may still hold the modifiers of the shortcut that started us. Wait for them in the
    // event loop; a key still down at the deadline is released for them.
    auto* poll = new QTimer(this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    poll->setInterval(Timings::current().modifierPollMs);
    auto finished = std::make_shared<bool>(false);
    auto step = [this, poll, clock, finished, chord, terminal, target, done] {
        if (*finished)
            return;
        const QList<unsigned char> held = heldModifiers();
        if (!held.isEmpty() && clock->elapsed() < Timings::current().modifierReleaseWaitMs)
            return;
        *finished = true;
        poll->stop();
        poll->deleteLater();
        if (target && m_windows.activeWindowId() != target) {
            qCInfo(lcKeys) << "another window became active before the chord: nothing is posted";
            done(Result::TargetLeft);
            return;
        }
        if (m_shortcuts)
            m_shortcuts->pauseKeyboardHold();
        if (!held.isEmpty()) {
            qCInfo(lcKeys) << "releasing" << held.size() << "held modifier keys before a chord";
            for (const KeyCode code : held)
                XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        const bool posted = post(chord, terminal);
        if (m_shortcuts)
            m_shortcuts->resumeKeyboardHold();
        done(posted ? Result::Posted : Result::NotPosted);
    };
    connect(poll, &QTimer::timeout, this, step);
    poll->start();
    QTimer::singleShot(0, poll, step); // the first look at once, from the event loop
}
