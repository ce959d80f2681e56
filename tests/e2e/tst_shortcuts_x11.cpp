// The real X11 shortcut registry and hold-key monitor against a real X server, with keys pressed
// through XTest (xdotool) as a user would. Run inside tests/e2e/session.sh.
#include "ShortcutSymbols.h"
#include "ShortcutCounter.h"
#include "X11HoldKeyMonitor.h"
#include "X11ShortcutRegistry.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

const Shortcut altS(Qt::Key_S, ShortcutModifier::Option);
const Shortcut altJ(Qt::Key_J, ShortcutModifier::Option);
const Shortcut altT(Qt::Key_T, ShortcutModifier::Option);

QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void recordLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "quillo.shortcuts")
        g_log << message;
    g_previousHandler(type, context, message);
}

bool logContains(const QString& text)
{
    for (const QString& line : std::as_const(g_log)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// xdotool commands, each one XTest request list; false when it failed or hung.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A second X client of our own, standing for another application.
struct OtherClient {
    Display* display = XOpenDisplay(nullptr);
    ~OtherClient()
    {
        if (display)
            XCloseDisplay(display);
    }
    bool numLockOn()
    {
        XkbStateRec state;
        XkbGetState(display, XkbUseCoreKbd, &state);
        return state.locked_mods & Mod2Mask;
    }
};

} // namespace

class TestShortcutsX11 : public QObject {
    Q_OBJECT

    OtherClient m_x;
    unsigned int m_repeatDelay = 0;
    unsigned int m_repeatInterval = 0;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_x.display, "no X display: run this under tests/e2e/session.sh");
        QVERIFY2(xdotool({"version"}), "xdotool is missing");
        g_previousHandler = qInstallMessageHandler(recordLog);
        QLoggingCategory::setFilterRules(QStringLiteral("quillo.shortcuts.debug=true"));
        XkbGetAutoRepeatRate(m_x.display, XkbUseCoreKbd, &m_repeatDelay, &m_repeatInterval);
    }

    void init() { g_log.clear(); }

    // A failed case must not leave keys down, NumLock on or a fast repeat for the next one.
    void cleanup()
    {
        xdotool({"keyup", "t", "keyup", "alt", "keyup", "Control_R"});
        if (m_x.numLockOn())
            xdotool({"key", "Num_Lock"});
        XkbSetAutoRepeatRate(m_x.display, XkbUseCoreKbd, m_repeatDelay, m_repeatInterval);
        XSync(m_x.display, False);
    }

    void defaultShortcutsFireOncePerPress_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("numLock");
        for (const bool numLock : {false, true}) {
            const char* lock = numLock ? " with NumLock" : "";
            QTest::addRow("Alt+S%s", lock) << "alt+s"
                                           << "fix" << numLock;
            QTest::addRow("Alt+J%s", lock) << "alt+j"
                                           << "PopupFixer" << numLock;
            QTest::addRow("Alt+T%s", lock) << "alt+t"
                                           << "HoldToTranscribe" << numLock;
        }
    }
    void defaultShortcutsFireOncePerPress()
    {
        QFETCH(QString, keys);
        QFETCH(QString, name);
        QFETCH(bool, numLock);
        if (numLock) {
            QVERIFY(xdotool({"key", "Num_Lock"}));
            QTRY_VERIFY(m_x.numLockOn());
        }
        X11ShortcutRegistry registry;
        registry.define("fix", altS);
        registry.define("PopupFixer", altJ);
        registry.define("HoldToTranscribe", altT);
        QVERIFY(registry.isAvailable(name));
        ShortcutCounter mine, others;
        for (const QString& each : registry.names())
            (each == name ? mine : others).attach(registry, each);

        QVERIFY(xdotool({"key", keys, keys}));
        QTRY_COMPARE(mine.up, 2);
        QCOMPARE(mine.down, 2);
        QCOMPARE(others.down + others.up, 0);
    }

    // A held key repeats as presses without releases: one down, one up.
    void heldShortcutFiresOnce_data()
    {
        QTest::addColumn<bool>("serverRepeat");
        QTest::newRow("server auto-repeat") << true;
        QTest::newRow("press reported again") << false;
    }
    void heldShortcutFiresOnce()
    {
        QFETCH(bool, serverRepeat);
        X11ShortcutRegistry registry;
        registry.define("HoldToTranscribe", altT);
        ShortcutCounter counter;
        counter.attach(registry, "HoldToTranscribe");
        if (serverRepeat) {
            XAutoRepeatOn(m_x.display);
            XkbSetAutoRepeatRate(m_x.display, XkbUseCoreKbd, 50, 20);
            XSync(m_x.display, False);
            QVERIFY(xdotool({"keydown", "alt+t"}));
            QTRY_VERIFY(logContains("Auto-repeat of"));
        } else {
            QVERIFY(xdotool({"keydown", "alt+t", "keydown", "t", "keydown", "t"}));
            QTRY_COMPARE(counter.down, 1);
        }
        QVERIFY(xdotool({"keyup", "t", "keyup", "alt"}));
        QTRY_COMPARE(counter.up, 1);
        QCOMPARE(counter.down, 1);
    }

    // A shortcut whose press or release takes more keys (the current-line key takes Escape): the
    // back-end's grabs grow while the key is delivered. The key ends as one, and the keys taken work
    // at once. In the sanitizer lane a key or a loop left pointing into the old grabs is a report.
    void keysTakenWhileAShortcutIsDelivered_data()
    {
        QTest::addColumn<bool>("atRelease");
        QTest::newRow("at its press") << false;
        QTest::newRow("at its release") << true;
    }
    void keysTakenWhileAShortcutIsDelivered()
    {
        QFETCH(bool, atRelease);
        X11ShortcutRegistry registry;
        registry.define("fix", altS);
        registry.define("PopupFixer", altJ); // as in the application: a grab after the one delivered
        ShortcutCounter fix;
        fix.attach(registry, "fix");
        int taken = 0;
        int escapes = 0;
        const auto takeKeys = [&] {
            // Escape, and enough keys besides that the grabs cannot grow in place.
            taken += registry.takeKey(Shortcut(Qt::Key_Escape, {}), [&] { ++escapes; });
            for (int key = Qt::Key_F1; key <= Qt::Key_F12; ++key)
                taken += registry.takeKey(Shortcut(key, {}), [] {});
        };
        if (atRelease)
            registry.onKeyUp("fix", takeKeys);
        else
            connect(&registry, &ShortcutRegistry::shortcutPressed, this, takeKeys);
        QVERIFY(xdotool({"key", "alt+s"}));
        QTRY_COMPARE(fix.up, 1);
        QCOMPARE(fix.down, 1);
        QCOMPARE(taken, 13);
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_COMPARE(escapes, 1);
    }

    void combinationHeldByAnotherClientIsReported()
    {
        OtherClient other;
        QVERIFY(other.display);
        const KeyCode j = XKeysymToKeycode(other.display, XK_j);
        XGrabKey(other.display, j, Mod1Mask, DefaultRootWindow(other.display), False, GrabModeAsync, GrabModeAsync);
        XSync(other.display, False);

        X11ShortcutRegistry registry;
        QSignalSpy unavailable(&registry, &ShortcutRegistry::shortcutUnavailable);
        registry.define("fix", altS);
        registry.define("PopupFixer", altJ);
        QCOMPARE(unavailable.count(), 1);
        QCOMPARE(unavailable.at(0).at(0).toString(), QString("PopupFixer"));
        QVERIFY(!registry.isAvailable("PopupFixer"));
        QVERIFY(registry.isAvailable("fix"));
        ShortcutCounter fix;
        fix.attach(registry, "fix");
        QVERIFY(xdotool({"key", "alt+s"}));
        QTRY_COMPARE(fix.up, 1);

        // Once the other application lets go, the next installation takes it.
        XCloseDisplay(other.display);
        other.display = nullptr;
        XSync(m_x.display, False);
        registry.enable({"PopupFixer"});
        QVERIFY(registry.isAvailable("PopupFixer"));
        ShortcutCounter picker;
        picker.attach(registry, "PopupFixer");
        QVERIFY(xdotool({"key", "alt+j"}));
        QTRY_COMPARE(picker.up, 1);
    }

    void disabledShortcutIsGivenBack()
    {
        X11ShortcutRegistry registry;
        registry.define("fix", altS);
        ShortcutCounter counter;
        counter.attach(registry, "fix");
        registry.disable({"fix"});

        // Another client can take the combination now: the grab was really released.
        OtherClient other;
        static int refused = 0;
        refused = 0;
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
            refused += error->error_code == BadAccess;
            return 0;
        });
        const KeyCode s = XKeysymToKeycode(other.display, XK_s);
        XGrabKey(other.display, s, Mod1Mask, DefaultRootWindow(other.display), False, GrabModeAsync, GrabModeAsync);
        XSync(other.display, False);
        XSetErrorHandler(previous);
        QCOMPARE(refused, 0);
        XUngrabKey(other.display, s, Mod1Mask, DefaultRootWindow(other.display));
        XSync(other.display, False);

        registry.enable({"fix"});
        QVERIFY(registry.isAvailable("fix"));
        QVERIFY(xdotool({"key", "alt+s"}));
        QTRY_COMPARE(counter.up, 1);
    }

    void keyboardMappingChangeKeepsShortcuts()
    {
        X11ShortcutRegistry registry;
        registry.define("fix", altS);
        ShortcutCounter counter;
        counter.attach(registry, "fix");
        QVERIFY(registry.isConnected());
        // Give a spare key code a new symbol, as a layout switch would.
        int minKeycode = 0, maxKeycode = 0;
        XDisplayKeycodes(m_x.display, &minKeycode, &maxKeycode);
        KeySym symbol = XK_F35;
        XChangeKeyboardMapping(m_x.display, maxKeycode, 1, &symbol, 1);
        XSync(m_x.display, False);
        QTRY_VERIFY(logContains("Keyboard mapping changed"));
        QVERIFY(xdotool({"key", "alt+s"}));
        QTRY_COMPARE(counter.up, 1);
        QCOMPARE(counter.down, 1);
    }

    // The hold key is heard also while our registry holds the keyboard (the prompt key's hold
    // until its picker shows): raw key events reach every client during a grab.
    void holdKey_data()
    {
        QTest::addColumn<QStringList>("xdotoolArguments");
        QTest::addColumn<int>("chords");
        QTest::addColumn<bool>("keyboardHeld");
        for (const bool held : {false, true}) {
            const char* by = held ? ", the keyboard held by us" : "";
            QTest::addRow("press and release%s", by)
                << QStringList{"keydown", "Control_R", "keyup", "Control_R"} << 0 << held;
            QTest::addRow("press reported again%s", by)
                << QStringList{"keydown", "Control_R", "keydown", "Control_R", "keyup", "Control_R"} << 0 << held;
            QTest::addRow("chord%s", by) << QStringList{"keydown", "Control_R", "key", "x", "keyup", "Control_R"} << 1
                                         << held;
        }
    }
    void holdKey()
    {
        QFETCH(QStringList, xdotoolArguments);
        QFETCH(int, chords);
        QFETCH(bool, keyboardHeld);
        X11ShortcutRegistry registry;
        QList<ShortcutRegistry::TypedKey> typed;
        if (keyboardHeld)
            QVERIFY(registry.holdKeyboard([&](const ShortcutRegistry::TypedKey& key) { typed << key; }));
        X11HoldKeyMonitor monitor;
        QVERIFY2(monitor.start(), qPrintable(monitor.errorString()));
        QSignalSpy pressed(&monitor, &HoldKeyMonitor::pressed);
        QSignalSpy released(&monitor, &HoldKeyMonitor::released);
        QSignalSpy chord(&monitor, &HoldKeyMonitor::chordDetected);
        QVERIFY(xdotool(xdotoolArguments));
        QTRY_COMPARE(released.count(), 1);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(chord.count(), chords);
        if (keyboardHeld) {
            registry.releaseKeyboard();
            QCOMPARE(typed.size(), chords); // the modifier alone is never told to the holder
        }
    }
};

QTEST_GUILESS_MAIN(TestShortcutsX11)
#include "tst_shortcuts_x11.moc"
