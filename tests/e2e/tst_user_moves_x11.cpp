// The real X11 watch of the user's moves against a real X server: the user's keys through XTest on
// a connection of the test's own, our chords through the key synthesizer. Watches come and go at
// every paste and share one connection: each hears the user's keys of its own time only, never
// our chords or shortcuts. Run inside tests/e2e/session.sh.
#include "OwnKeyPresses.h"
#include "X11Connection.h"
#include "X11WindowSystem.h"
#include "XTestKeySynthesizer.h"

#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The user's keyboard: a client of its own, each key handled by the server when the call returns.
struct UserKeys {
    Display* display = XOpenDisplay(nullptr);
    ~UserKeys()
    {
        if (display)
            XCloseDisplay(display);
    }
    quint32 code(KeySym symbol) const { return XKeysymToKeycode(display, symbol); }
    void down(KeySym symbol, bool isDown = true)
    {
        XTestFakeKeyEvent(display, code(symbol), isDown ? True : False, CurrentTime);
        XSync(display, False);
    }
    void up(KeySym symbol) { down(symbol, false); }
    void type(KeySym symbol)
    {
        down(symbol);
        up(symbol);
    }
};

// The key moves one watch heard.
struct Heard {
    int keys = 0;
    std::unique_ptr<QObject> watch;
    void start(WindowSystem& windows)
    {
        watch = windows.watchUserMoves([this](WindowSystem::UserMove move) {
            if (move == WindowSystem::UserMove::KeyTyped)
                ++keys;
        });
    }
};

} // namespace

class TestUserMovesX11 : public QObject {
    Q_OBJECT

    UserKeys m_user;
    std::shared_ptr<OwnKeyPresses> m_ownKeys;
    std::unique_ptr<X11WindowSystem> m_windows;
    std::unique_ptr<XTestKeySynthesizer> m_keys;

    // The user types x, which every watch listening hears: once it is in, every earlier key is.
    bool typeSentinel(const QList<const Heard*>& heard)
    {
        QList<int> before;
        for (const Heard* one : heard)
            before << one->keys;
        m_user.type(XK_x);
        return QTest::qWaitFor(
            [&] {
            for (qsizetype i = 0; i < heard.size(); ++i) {
                if (heard[i]->keys <= before[i])
                    return false;
            }
            return true;
            },
            5000);
    }

private slots:
    void initTestCase() { QVERIFY2(m_user.display, "no X display: run this under tests/e2e/session.sh"); }

    // A window system of its own for each case: its first watch opens the connection they share.
    void init()
    {
        m_ownKeys = std::make_shared<OwnKeyPresses>();
        auto x11 = std::make_shared<X11Connection>(QByteArray(), nullptr);
        m_windows = std::make_unique<X11WindowSystem>(x11, m_ownKeys);
        m_keys = std::make_unique<XTestKeySynthesizer>(x11, *m_windows, m_ownKeys);
        QVERIFY(m_keys->isAvailable());
    }

    void cleanup()
    {
        for (const KeySym symbol : {XK_Alt_L, XK_j, XK_x, XK_y})
            m_user.up(symbol);
        m_keys.reset();
        m_windows.reset();
    }

    // Our chord's keys and our shortcut, its modifier held from before the watch began, are ours;
    // once the modifier is released the same key is the user's.
    void oursAreNotTheUsers()
    {
        m_ownKeys->setShortcutKeys({{m_user.code(XK_j), ShortcutModifier::Option}});
        Heard first;
        first.start(*m_windows);
        QVERIFY(first.watch);
        QVERIFY(typeSentinel({&first}));
        first.watch.reset(); // the next watch's key state is its own, not the last one's

        m_user.down(XK_Alt_L);
        Heard heard;
        heard.start(*m_windows);
        QVERIFY(heard.watch);
        m_user.type(XK_j); // Alt+J: our shortcut
        m_user.up(XK_Alt_L);
        std::optional<KeySynthesizer::Result> sent;
        m_keys->sendChord(KeySynthesizer::Chord::SelectToLineStart, false, 0,
            [&](KeySynthesizer::Result result) { sent = result; });
        QVERIFY(QTest::qWaitFor([&] { return sent.has_value(); }, 5000));
        QCOMPARE(*sent, KeySynthesizer::Result::Posted);
        QVERIFY(typeSentinel({&heard}));
        QCOMPARE(heard.keys, 1);
        m_user.type(XK_j); // no Alt now: the user's
        QVERIFY(QTest::qWaitFor([&] { return heard.keys == 2; }, 5000));
    }

    // Watches one after another and side by side on the one connection: each hears the keys
    // from its start, a key of an earlier moment never, even one still unread when it began.
    void eachWatchHearsItsOwnTime()
    {
        Heard first;
        first.start(*m_windows);
        QVERIFY(first.watch);
        QVERIFY(typeSentinel({&first}));
        QCOMPARE(first.keys, 1);

        m_user.type(XK_y); // on its way to the first watch, not yet read as the second begins
        Heard second;
        second.start(*m_windows);
        QVERIFY(second.watch);
        QVERIFY(typeSentinel({&first, &second}));
        QCOMPARE(first.keys, 3);
        QCOMPARE(second.keys, 1);

        first.watch.reset();
        second.watch.reset();
        m_user.type(XK_y); // while no watch listens
        for (int i = 0; i < 3; ++i) {
            Heard next;
            next.start(*m_windows);
            QVERIFY(next.watch);
            QVERIFY(typeSentinel({&next}));
            QCOMPARE(next.keys, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestUserMovesX11)
#include "tst_user_moves_x11.moc"
