// The built application when other processes stop answering: the accessibility bus's launcher and
// the application that owns the clipboard are stopped (SIGSTOP), as a hung process is. Quillo
// starts, its tray menu opens at once, and a capture goes on without the clipboard it could not
// save, telling the user. Driven as a user would, on the private desktop. Run inside
// tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "UserDefaults.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <csignal>

// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// The launcher of the desktop's accessibility bus: it answers org.a11y.Bus on the session bus.
qint64 accessibilityBusLauncher()
{
    QFile pids(qEnvironmentVariable("QUILLO_E2E_SESSION_DIR") + "/pids");
    if (!pids.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : pids.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.value(2) == "at-spi-bus-launcher")
            return fields.value(0).toLongLong();
    }
    return 0;
}

const QString kNoSaveNotice = QStringLiteral(
    "Your clipboard could not be saved (the application holding it did not answer): it is now empty.");

} // namespace

class TestAppHungPeers : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    QuilloUnderTest m_app;
    QList<qint64> m_stopped;
    qsizetype m_caseStart = 0;

    void stop(const QList<qint64>& pids)
    {
        for (const qint64 pid : pids) {
            QVERIFY(::kill(pid_t(pid), SIGSTOP) == 0);
            m_stopped << pid;
        }
    }
    void resumeAll()
    {
        for (const qint64 pid : std::as_const(m_stopped))
            ::kill(pid_t(pid), SIGCONT);
        m_stopped.clear();
    }

    // "At once": a stopped peer holds a blocking call for seconds (the bus's and the clipboard's own
    // time-outs) and a deadline wait for 300 ms; a busy machine adds tens of ms to a healthy click.
    static constexpr qint64 kMenuAtOnceMs = 250;

    // Clicks Quillo's tray icon: how long its menu took to be shown, in ms (-1: not in 2 s). The
    // menu is closed again.
    qint64 menuAfterTrayClick()
    {
        const quint64 icon = trayIcon();
        if (!icon)
            return -1;
        const QList<ShownWindow> before = m_app.windows();
        // The click through XTest from here: the time runs from the click, not from starting a tool.
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return -1;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, Window(icon), DefaultRootWindow(display), 11, 11, &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        QElapsedTimer clock;
        clock.start();
        XCloseDisplay(display);
        std::optional<ShownWindow> menu;
        while (!menu && clock.elapsed() < 2000) {
            for (const ShownWindow& window : m_app.windows()) {
                if (std::none_of(before.begin(), before.end(), [&](const ShownWindow& w) { return w.id == window.id; }))
                    menu = window;
            }
        }
        const qint64 elapsed = menu ? clock.elapsed() : -1;
        if (menu) {
            keys({"Escape"});
            m_app.waitUntilGone(menu->id, 5000);
        }
        return elapsed;
    }

    int readyMs(qsizetype from) const
    {
        const auto match = QRegularExpression("Quillo ready in (\\d+) ms").match(m_app.logSince(from));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        QVERIFY(writeProfilePastOnboarding(m_home.path()));
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        QVERIFY(accessibilityBusLauncher() > 0);
    }

    void init() { m_caseStart = m_app.mark(); }

    void cleanup()
    {
        resumeAll();
        reportFailedCase(m_app, m_caseStart);
        m_app.stop();
    }

    // The accessibility bus stopped before the start: Quillo still comes up at once, with a tray
    // menu that opens on the click. Started as the desktop starts it, without the Qt accessibility
    // variable that this test session sets for every program.
    void startsWithTheAccessibilityBusStopped()
    {
        stop({accessibilityBusLauncher()});
        m_app.setLauncher({"env", "-u", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"});
        const auto directly = qScopeGuard([&] { m_app.setLauncher({}); });
        QVERIFY2(m_app.start(m_home.path(), m_standin), qPrintable(m_app.tail()));
        const int ready = readyMs(m_caseStart);
        qInfo("ready in %d ms", ready);
        QVERIFY2(ready >= 0 && ready < 5000, qPrintable(QString("ready after %1 ms").arg(ready)));
        // The menu is built again a second after the start, closing one that is open then.
        QVERIFY(QTest::qWaitFor([&] { return m_app.logSince(m_caseStart).count("setupMenuBar") >= 2; }, 10000));
        // The first showing also makes the menu's window: not hung, then at once.
        const qint64 firstMs = menuAfterTrayClick();
        QVERIFY2(firstMs >= 0 && firstMs < 1000,
            qPrintable(QString("first menu after %1 ms").arg(firstMs) + m_app.tail()));
        const qint64 menuMs = menuAfterTrayClick();
        QVERIFY2(menuMs >= 0 && menuMs < kMenuAtOnceMs,
            qPrintable(QString("menu after %1 ms").arg(menuMs) + m_app.tail()));
    }

    // Accessibility on at the start, then the bus's launcher and the clipboard's owner stop.
    // Alt+J over an editor that shares its selection neither by accessibility nor by PRIMARY:
    // the tray menu still opens at once while the capture runs, and the capture goes on by the
    // copy chord, without the clipboard it could not save, and says so.
    void captureGoesOnPastStoppedPeers()
    {
        QVERIFY2(m_app.start(m_home.path(), m_standin), qPrintable(m_app.tail()));
        QVERIFY(QTest::qWaitFor([&] { return m_app.logSince(m_caseStart).count("setupMenuBar") >= 2; }, 10000));
        TargetEditor owner("Clipboard owner", QString());
        QCOMPARE(owner.command("setclip " + QByteArray("what the user had copied").toBase64() + " 16"),
            QByteArray("OK"));
        TargetEditor editor("Editor under test", "please fix this line", false);
        QVERIFY(owner.window() && editor.window());
        QCOMPARE(editor.command("select 0 20"), QByteArray("OK"));
        QVERIFY(activate(editor.window()));
        QGuiApplication::clipboard()->setText("another client's selection", QClipboard::Selection);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QString("another client's selection"));
        stop({accessibilityBusLauncher(), owner.pid()});

        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(keys({"alt+j"}));
        const qint64 menuMs = menuAfterTrayClick();
        QVERIFY2(menuMs >= 0 && menuMs < kMenuAtOnceMs,
            qPrintable(QString("menu after %1 ms").arg(menuMs) + m_app.tail()));

        QVERIFY2(m_app.waitForLog(noticeLogLine(kNoSaveNotice), m_caseStart, 10000), qPrintable(m_app.tail()));
        QVERIFY2(m_app.logged("Got text through clipboard", m_caseStart), qPrintable(m_app.tail()));
        const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, shape::picker);
        QVERIFY2(picker, qPrintable("no picker" + m_app.tail()));
        qInfo("tray menu shown %lld ms after the click", menuMs);
        resumeAll(); // the editors answer their commands again and can quit
    }
};

QTEST_MAIN(TestAppHungPeers)
#include "tst_app_hung_peers.moc"
