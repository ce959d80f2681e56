// app_bench [--runs N]
// The built application as a user meets it, measured from outside on the private desktop (run it
// inside tests/e2e/session.sh), against the stand-in backend and our target editor:
//   hotkey to picker visible: from the Alt+J key-up (XTest, flushed) to the picker's first pixels
//     on the screen, selection capture included; warm, median.  Goal: under 50 ms.  Also when the
//     window manager makes it the active window (keys typed before that go to the editor).
//   fix round trip: from Return in the picker to the rewrite in the editor (as the editor stamps its
//     change), less the backend's own answer delay; median.  Goal: overhead under 30 ms.
//   release to paste: from the hold key's release to the transcript in the editor, less the speech
//     server's delay in answering Finalize; median.  Goal: overhead under 50 ms.
//   memory of every process of the application (Quillo, the editor helper and its web-engine
//     processes), idle at start and again after a reply-mode preview was shown and closed.
//     Goal: under 50 MB each.
#include "QuilloUnderTest.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "BenchFigures.h"
#include "UserDefaults.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <algorithm>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status // Xlib's macro, a name of ours below

namespace {

constexpr int kFixDelayMs = 100;
constexpr int kFinalizeDelayMs = 200;

double sinceMs(const QElapsedTimer& clock) { return clock.nsecsElapsed() / 1e6; }

// Keys pressed and released through XTest, flushed to the server at once.
class Keyboard {
public:
    Keyboard()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~Keyboard()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display; }
    void key(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), down ? True : False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// A small square of the screen, to see when something is drawn there.
QImage grab(const QRect& area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Every process of the tree under `root`, root first.
QList<qint64> processTree(qint64 root)
{
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        children.insert(line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong(), pid);
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree.append(children.values(tree[i]));
    return tree;
}

QString commandName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
}

// `judged`: an idle moment, held to the goal.
void printMemory(const char* when, qint64 root, bool judged = true)
{
    std::printf("memory %s:\n", when);
    double rss = 0, pss = 0;
    for (const qint64 pid : processTree(root)) {
        const double processRss = procMemoryMb(pid, "status", "VmRSS"),
                     processPss = procMemoryMb(pid, "smaps_rollup", "Pss");
        rss += processRss;
        pss += processPss;
        std::printf("  %-20s pid %-7lld RSS %6.1f MB  PSS %6.1f MB%s\n", qPrintable(commandName(pid)), qlonglong(pid),
            processRss, processPss,
            !judged               ? ""
                : processRss < 50 ? " (goal < 50 MB: met)"
                                  : " (goal < 50 MB: MISSED)");
    }
    std::printf("  all processes: RSS %.1f MB, PSS %.1f MB (PSS shares the common libraries out)\n", rss, pss);
    std::fflush(stdout);
}

} // namespace

class AppBench {
public:
    int run(int runs, const QString& logFile)
    {
        const auto keepLog = qScopeGuard([&] {
            QFile file(logFile);
            if (!logFile.isEmpty() && file.open(QIODevice::WriteOnly))
                file.write(m_app.logSince(0).toUtf8());
        });
        if (!m_keyboard.isOpen() || !m_home.isValid())
            return fail("no X display (run inside tests/e2e/session.sh)");
        if (!m_standin.start())
            return fail(m_standin.errorString());
        {
            UserDefaults defaults(m_home.filePath("config/Quillo/Quillo.conf"));
            defaults.setBool("hasCompletedOnboarding", true);
            defaults.setBool("isFnKeyEnabled", true);
            defaults.sync();
        }
        (void)keys({"Shift_L"}); // xdotool's first key changes the keyboard mapping: not while we measure
        QProcessEnvironment environment;
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // Chromium's sandbox refuses root
        // Log lines stamped on the monotonic clock this program reads too: the figures can be split
        // into the application's part and the part of the X server and the target editor.
        environment.insert("QT_MESSAGE_PATTERN", "%{time boot} %{category}: %{message}");
        if (!m_app.start(m_home.path(), m_standin, environment))
            return fail("Quillo did not start" + m_app.tail());
        m_editor = std::make_unique<TargetEditor>("Bench editor", QString());
        if (!m_editor->window())
            return fail("no target editor");

        QTest::qWait(3000); // idle, as after a log-in
        printMemory("at start, idle", m_app.pid());
        if (!pickerLatency(runs) || !fixOverhead(runs) || !replyPreviewMemory() || !releaseToPaste(qMax(5, runs / 3)))
            return 1;
        m_app.stop();
        return 0;
    }

private:
    int fail(const QString& why)
    {
        std::fprintf(stderr, "app_bench: %s\n", qPrintable(why));
        return 1;
    }

    // The monotonic time (ms) of the first log line after `from` that holds `text`; 0 if none.
    double stampOf(const QString& text, qsizetype from)
    {
        for (const QString& line : m_app.logSince(from).split('\n')) {
            if (line.contains(text))
                return line.trimmed().section(' ', 0, 0).toDouble() * 1000.0;
        }
        return 0;
    }
    // When the editor's text changed, stamped by the editor itself: reading its text back costs
    // a polling round trip that is no part of the application's time.
    double changedAt() { return m_editor->command("changed").mid(8).toDouble(); }
    static double nowMs() { return double(QDeadlineTimer::current().deadlineNSecs()) / 1e6; }

    bool prepare(const QString& text, int start, int end)
    {
        return m_editor->command("settext " + text.toUtf8().toBase64()) == "OK"
            && m_editor->command("select " + QByteArray::number(start) + ' ' + QByteArray::number(end)) == "OK"
            && xdotool({"windowactivate", "--sync", QString::number(m_editor->window())})
            && QTest::qWaitFor([&] { return m_platform.windows->activeWindowId() == m_editor->window(); }, 10000);
    }

    void altJ()
    {
        m_keyboard.key(XK_Alt_L, true);
        m_keyboard.key(XK_j, true);
        m_keyboard.key(XK_j, false);
    }

    std::optional<ShownWindow> picker()
    {
        for (const ShownWindow& window : m_app.windows()) {
            if (window.rect.width() >= 250 && window.rect.width() <= 600
                && window.rect.top() < screenRect().height() / 3)
                return window;
        }
        return std::nullopt;
    }

    bool textFieldFocused()
    {
        std::optional<AccessibilityService::Selection> answer;
        m_platform.accessibility->selectedText(m_app.pid(),
            [&](const AccessibilityService::Selection& s) { answer = s; });
        return QTest::qWaitFor([&] { return answer.has_value(); }, 5000)
            && answer->status == AccessibilityService::Selection::Status::Empty;
    }

    // Escape, once the picker listens to its keys (a tenth of a second after it shows).
    bool closePicker()
    {
        const std::optional<ShownWindow> open = picker();
        if (!open)
            return true;
        (void)QTest::qWaitFor([&] { return textFieldFocused(); }, 5000);
        QTest::qWait(200);
        return keys({"Escape"}) && m_app.waitUntilGone(open->id, 5000);
    }

    bool pickerLatency(int runs)
    {
        const QString text = QStringLiteral("a sentence to fix");
        // Where the picker shows: found once, by the window it opens.
        if (!prepare(text, 0, int(text.size())))
            return fail("editor not ready");
        altJ();
        m_keyboard.key(XK_Alt_L, false);
        if (!QTest::qWaitFor([&] { return picker().has_value(); }, 10000))
            return fail("no picker" + m_app.tail());
        const QRect rect = picker()->rect;
        const QRect probe(rect.x() + 20, rect.y() + 12, 24, 24); // the search field's corner
        if (!closePicker())
            return fail("the picker does not close");

        Samples visible, keyboard;
        for (int i = 0; i <= runs; ++i) {
            if (!prepare(text, 0, int(text.size())))
                return fail("editor not ready");
            const QImage before = grab(probe);
            QElapsedTimer clock;
            altJ();
            clock.start();
            m_keyboard.key(XK_Alt_L, false);
            while (grab(probe) == before && clock.elapsed() < 5000)
                QCoreApplication::processEvents();
            const double ms = sinceMs(clock);
            if (clock.elapsed() >= 5000)
                return fail("the picker was never drawn");
            // Keys typed before the window manager hands the picker the keyboard still reach the editor.
            while (m_platform.windows->activeWindowId() == m_editor->window() && clock.elapsed() < 5000)
                QCoreApplication::processEvents();
            const double focused = sinceMs(clock);
            if (i > 0) { // the first opening warms caches
                visible << ms;
                keyboard << focused;
            }
            if (!QTest::qWaitFor([&] { return picker().has_value(); }, 5000) || !closePicker())
                return fail("picker did not open and close");
            (void)QTest::qWaitFor([&] { return grab(probe) == before; }, 2000);
        }
        visible.print("hotkey to picker visible", 50, 1);
        keyboard.print("hotkey to picker active", 50, 1);
        return true;
    }

    bool fixOverhead(int runs)
    {
        if (!m_standin.control("fix", {{"delayMs", kFixDelayMs}}))
            return fail("cannot script the stand-in");
        Samples overhead, inApp;
        for (int i = 0; i < runs; ++i) {
            const QString text = QStringLiteral("fix number %1 here").arg(i);
            if (!prepare(text, 0, int(text.size())))
                return fail("editor not ready");
            keys({"alt+j"});
            if (!QTest::qWaitFor([&] { return picker().has_value(); }, 5000)
                || !QTest::qWaitFor([&] { return textFieldFocused(); }, 5000))
                return fail("no picker" + m_app.tail());
            QTest::qWait(200); // the picker listens to Return a tenth of a second after it shows
            const qsizetype mark = m_app.mark();
            QElapsedTimer clock;
            m_keyboard.key(XK_Return, true);
            clock.start();
            const double pressed = nowMs();
            m_keyboard.key(XK_Return, false);
            while (m_editor->text() == text && clock.elapsed() < 10000) {
            }
            if (clock.elapsed() >= 10000)
                return fail("the rewrite never came" + m_app.tail());
            overhead << changedAt() - pressed - kFixDelayMs;
            (void)QTest::qWaitFor([&] { return m_app.logged("textToPaste", mark); }, 2000);
            if (const double chord = stampOf("textToPaste", mark))
                inApp << chord - pressed - kFixDelayMs;
        }
        m_standin.control("fix", {{"reset", true}});
        overhead.print("fix round trip less backend time", 30, 1);
        inApp.print("  of which Return to paste chord", 30, 1);
        return true;
    }

    bool replyPreviewMemory()
    {
        const QString message = QStringLiteral("Could you send me the notes?");
        if (!prepare(message, int(message.size()), int(message.size())))
            return fail("editor not ready");
        const qsizetype mark = m_app.mark();
        keys({"alt+j"});
        if (!QTest::qWaitFor([&] { return picker().has_value(); }, 10000)
            || !QTest::qWaitFor([&] { return textFieldFocused(); }, 10000))
            return fail("no reply-mode picker" + m_app.tail());
        xdotool({"type", "--delay", "20", "say yes"});
        keys({"Return"});
        if (!m_app.waitForLog("GENERATED TEXT", mark))
            return fail("no reply" + m_app.tail());
        const QList<qint64> helpers = childProcesses(m_app.pid(), "quillo-editor");
        std::optional<QPoint> copy;
        (void)QTest::qWaitFor(
            [&] {
            for (const ShownWindow& window : helpers.isEmpty() ? QList<ShownWindow>() : shownWindows(helpers.first())) {
                if ((copy = blueButtonIn(window.rect)))
                    return true;
            }
            return false;
            },
            20000);
        printMemory("while the reply preview shows (not idle: no goal)", m_app.pid(), false);
        if (copy) {
            xdotool({"mousemove", QString::number(copy->x()), QString::number(copy->y())});
            xdotool({"click", "1"});
        } else {
            std::printf("  (the preview was never drawn: closing it with the picker's own copy button)\n");
            keys({"Return"});
        }
        if (!QTest::qWaitFor([&] { return !picker() && (helpers.isEmpty() || !processExists(helpers.first())); },
                10000))
            return fail("the preview did not close" + m_app.tail());
        QTest::qWait(3000);
        printMemory("idle after the reply preview closed", m_app.pid());
        return true;
    }

    bool releaseToPaste(int runs)
    {
        if (!m_standin.control("audio", {{"transcript", "Bench dictation."}, {"finalizeDelayMs", kFinalizeDelayMs}}))
            return fail("cannot script the stand-in");
        Samples overhead, inApp;
        const QString start = QStringLiteral("Dictated: ");
        for (int i = 0; i < runs; ++i) {
            if (!prepare(start, int(start.size()), int(start.size())))
                return fail("editor not ready");
            QTest::qWait(1100); // the release debounce of the previous dictation
            const int before = m_standin.state("audio").value("connections").toArray().size();
            m_keyboard.key(XK_Control_R, true);
            if (!QTest::qWaitFor(
                    [&] {
                const QJsonArray connections = m_standin.state("audio").value("connections").toArray();
                return connections.size() > before
                    && connections.last().toObject().value("frames").toArray().size() >= 10;
                    },
                    10000))
                return fail("no audio reached the stand-in" + m_app.tail());
            const qsizetype mark = m_app.mark();
            QElapsedTimer clock;
            m_keyboard.key(XK_Control_R, false);
            clock.start();
            const double released = nowMs();
            while (m_editor->text() == start && clock.elapsed() < 10000) {
            }
            if (clock.elapsed() >= 10000)
                return fail("the transcript never came" + m_app.tail());
            overhead << changedAt() - released - kFinalizeDelayMs;
            if (const double paste = stampOf("Pasting the transcript", mark))
                inApp << paste - released - kFinalizeDelayMs;
            // The display's close sequence ends before the next press.
            (void)QTest::qWaitFor(
                [&] {
                const QList<ShownWindow> shown = m_app.windows();
                return std::none_of(shown.begin(), shown.end(), [](const ShownWindow& w) {
                    return w.rect.width() >= 60 && w.rect.height() <= 80 && w.rect.top() > 500;
                });
                },
                10000);
        }
        overhead.print("release to paste less server time", 50, 1);
        inApp.print("  of which release to paste call", 50, 1);
        return true;
    }

    QTemporaryDir m_home;
    StandinProcess m_standin;
    TextPlatform m_platform;
    QuilloUnderTest m_app;
    Keyboard m_keyboard;
    std::unique_ptr<TargetEditor> m_editor;
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption("runs", "Runs to take the median of.", "n", "15");
    const QCommandLineOption logOption("log", "Write Quillo's log to this file.", "file");
    parser.addOption(runsOption);
    parser.addOption(logOption);
    parser.process(app);
    AppBench bench;
    return bench.run(qMax(3, parser.value(runsOption).toInt()), parser.value(logOption));
}
