// idle_bench [--idle-s S] [--settle-ms MS] [--window-idle-s W] [--dictations D] [--dictation-idle-s I]
//            [--capture-idle-s C] [--capture-runs K] [--capture-only] [--runs N]
// The built application on the private headless desktop (it re-runs itself under
// tests/e2e/session.sh when started outside one), against the stand-in backend:
//  (a) wake-ups while idle, past the onboarding (its welcome page animates): the context switches
//      of every thread over S seconds (default 60) after the start has settled (the start-up's
//      analytics events delivered at the flush timer's first tick, then MS more), from
//      /proc/PID/task/*/status (goal: 0);
//  (c) the idle cost of its windows, for a user who has been through onboarding: CPU time (from
//      /proc/PID/stat) and wake-ups over W seconds (default 30) with the dashboard open, with it
//      closed (no window open) and with the settings window open (goal: no CPU time, no wake-ups:
//      nothing is drawn or polled while nothing changes);
//  (d) wake-ups while idle after dictations: D dictations (default 10) with the hold key into a
//      GTK editor (mousepad), each held until the stand-in has received audio, then released; once
//      it has ended and its sound cues are over (MS), the wake-ups over I seconds (default 10), and
//      the sound server's playback streams the application keeps open (goal: 0 and 0 after each);
//  (e) wake-ups while idle after a capture: text selected in mousepad and the prompt key (Alt+J)
//      pressed, which reads the selection through the accessibility worker (its thread,
//      "quillo-atspi", lives from then on), the picker closed with Escape once it shows; after MS,
//      the wake-ups of every thread over C seconds (default 10; 0 skips it), the worker's own named,
//      in each of K fresh starts (default 6), since a fault may show in some starts only; a picker
//      still shown after the Escape is named too (goal: 0 in every start). --capture-only runs (e) alone;
//  (b) start-up to the tray icon shown (docked in the tray host), as a ratio to bare_tray, a bare
//      Qt tray-icon program started the same way, alternately, in the same run (goal: at most 1.3).
// A benchmark that prints figures, not a test.
#include "BenchDesktop.h"
#include "BenchFigures.h"
#include "EventLoopWait.h"
#include "StandinProcess.h"
#include "UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Context switches of each thread of `pid`, by "tid name".
QMap<QString, qint64> switchesByThread(qint64 pid)
{
    QMap<QString, qint64> switches;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + "/" + tid + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        qint64 count = 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                count += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        switches.insert(tid + " " + name, count);
    }
    return switches;
}

xcb_connection_t* x()
{
    static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    return connection;
}

QByteArray windowClass(xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x(),
        xcb_get_property(x(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

// True when a viewable window of WM class `cls` sits inside the tray host's (trayer's) panel.
bool dockedInTray(const QByteArray& cls, xcb_window_t window = 0, bool insideTray = false, int depth = 0)
{
    if (!window)
        window = xcb_setup_roots_iterator(xcb_get_setup(x())).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x(), xcb_query_tree(x(), window), nullptr);
    if (!tree)
        return false;
    const xcb_window_t* ids = xcb_query_tree_children(tree);
    const QList<xcb_window_t> children(ids, ids + xcb_query_tree_children_length(tree));
    free(tree);
    for (const xcb_window_t child : children) {
        const QList<QByteArray> classes = windowClass(child).split('\0');
        if (insideTray && classes.value(1) == cls) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(x(),
                xcb_get_window_attributes(x(), child), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (viewable)
                return true;
        }
        if (depth < 8 && dockedInTray(cls, child, insideTray || classes.value(1) == "trayer", depth + 1))
            return true;
    }
    return false;
}

// The window of WM class `cls` docked in the tray host (0 when there is none).
xcb_window_t trayIconOf(const QByteArray& cls, xcb_window_t window = 0, bool insideTray = false, int depth = 0)
{
    if (!window)
        window = xcb_setup_roots_iterator(xcb_get_setup(x())).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x(), xcb_query_tree(x(), window), nullptr);
    if (!tree)
        return 0;
    const xcb_window_t* ids = xcb_query_tree_children(tree);
    const QList<xcb_window_t> children(ids, ids + xcb_query_tree_children_length(tree));
    free(tree);
    for (const xcb_window_t child : children) {
        const QByteArray childClass = windowClass(child).split('\0').value(1);
        if (insideTray && childClass == cls)
            return child;
        if (depth < 8) {
            if (const xcb_window_t found = trayIconOf(cls, child, insideTray || childClass == "trayer", depth + 1))
                return found;
        }
    }
    return 0;
}

// The first shown window titled exactly `title`, of any client, at least 300 px wide (a tray
// icon may carry the application's name too); 0 when there is none.
xcb_window_t windowTitled(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", '^' + title + '$'});
    search.waitForFinished(5000);
    for (const QByteArray& line : search.readAllStandardOutput().split('\n')) {
        const xcb_window_t window = line.trimmed().toUInt();
        if (!window)
            continue;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x(), xcb_get_geometry(x(), window), nullptr);
        const bool wide = geometry && geometry->width >= 300;
        free(geometry);
        if (wide)
            return window;
    }
    return 0;
}

// Asks the window to close as its title bar's close button does (WM_DELETE_WINDOW).
void closeWindow(xcb_window_t window)
{
    const auto atom = [](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(x(), xcb_intern_atom(x(), 0, strlen(name), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x());
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The settings window, opened as a user opens it: a click on the tray icon, then "Setting…", the
// ninth item of the menu from the bottom.
xcb_window_t openSettingsFromTray()
{
    for (int attempt = 0; attempt < 3 && !windowTitled("Settings"); ++attempt) {
        const xcb_window_t icon = trayIconOf("Quillo");
        if (!icon)
            return 0;
        xdotool({"mousemove", "--window", QString::number(icon), "11", "11", "click", "1"});
        runEventLoopFor(500); // the menu opens
        QStringList keys{"key"};
        for (int i = 0; i < 9; ++i)
            keys << "Up";
        xdotool(keys << "Return");
        waitUntil([] { return windowTitled("Settings") != 0; }, 5000, 100);
    }
    return windowTitled("Settings");
}

// CPU time (user and system, all threads) of `pid` so far, in ms.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name (which may hold blanks) in parentheses; utime and stime
    // are the 14th and 15th of the whole line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Spawn → icon docked, in ms; -1 when it never docked within 20 s.
double timeToTrayIcon(const QString& program, const QByteArray& cls, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    double ms = -1;
    while (clock.elapsed() < 20000) {
        if (dockedInTray(cls)) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
        usleep(1000);
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    // The next start needs the icon gone (and Quillo's single-instance lock free).
    QElapsedTimer gone;
    gone.start();
    while (dockedInTray(cls) && gone.elapsed() < 5000)
        usleep(2000);
    return ms;
}

// Starts Quillo with `environment`, its log gathered into `log`; false (the log printed) when it
// never says it is ready.
// Opens `file` in mousepad, the editor the benchmark types into: its window, or nothing when none showed.
QByteArray startMousepad(QProcess& editor, const QProcessEnvironment& environment, const QString& file)
{
    editor.setProcessEnvironment(environment);
    editor.setStandardOutputFile(QProcess::nullDevice());
    editor.setStandardErrorFile(QProcess::nullDevice());
    editor.start(QStringLiteral("mousepad"), {file});
    QByteArray window;
    waitUntil(
        [&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "mousepad"});
        search.waitForFinished(5000);
        window = search.readAllStandardOutput().split('\n').value(0).trimmed();
        return !window.isEmpty();
        },
        20000, 200);
    return window;
}

bool startQuillo(QProcess& quillo, const QProcessEnvironment& environment, QByteArray& log)
{
    quillo.setProcessEnvironment(environment);
    quillo.setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(&quillo, &QProcess::readyReadStandardError,
        [&quillo, &log] { log += quillo.readAllStandardError(); });
    quillo.start(QStringLiteral(QUILLO_APP_PATH), {});
    if (waitUntil([&log] { return log.contains("Quillo ready"); }, 30000, 20))
        return true;
    std::fprintf(stderr, "idle_bench: no ready line; log:\n%s\n", log.constData());
    return false;
}


// Whether a window titled exactly `title`, of any client and size, is shown.
bool shownWindowTitled(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", '^' + title + '$'});
    search.waitForFinished(5000);
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

// One start of Quillo for (e), in a home of its own, with mousepad: the line of mousepad selected,
// Alt+J (the selection read through the accessibility worker, whose thread lives from then on),
// Escape once the picker shows; after `settleMs`, the wake-ups of every thread over `seconds`,
// printed as run `run`'s line. -1 when the capture could not be made.
qint64 idleAfterCapture(int seconds, int settleMs, int run)
{
    QTemporaryDir captureHome;
    {
        UserDefaults defaults(captureHome.filePath("config/Quillo/Quillo.conf"));
        defaults.setBool("hasCompletedOnboarding", true);
        defaults.sync();
    }
    QProcessEnvironment capturing = QProcessEnvironment::systemEnvironment();
    capturing.insert("XDG_CONFIG_HOME", captureHome.filePath("config"));
    capturing.insert("XDG_DATA_HOME", captureHome.filePath("data"));
    capturing.insert("XDG_CACHE_HOME", captureHome.filePath("cache"));
    QFile notes(captureHome.filePath("notes.txt"));
    if (!notes.open(QIODevice::WriteOnly) || notes.write("Their is a mistake in this line.\n") < 0) {
        std::fprintf(stderr, "idle_bench: cannot write the editor's file\n");
        return -1;
    }
    notes.close();
    QProcess editor;
    const QByteArray editorWindow = startMousepad(editor, capturing, notes.fileName());
    if (editorWindow.isEmpty()) {
        std::fprintf(stderr, "idle_bench: mousepad did not show a window\n");
        return -1;
    }
    QProcess quillo;
    QByteArray log;
    if (!startQuillo(quillo, capturing, log))
        return -1;
    const auto stop = [&] {
        quillo.terminate();
        quillo.waitForFinished(10000);
        editor.kill();
        editor.waitForFinished(5000);
    };
    runEventLoopFor(settleMs);
    const qint64 pid = quillo.processId();
    xdotool({"windowactivate", "--sync", QString::fromLatin1(editorWindow)});
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    const qsizetype mark = log.size();
    xdotool({"key", "--clearmodifiers", "alt+j"});
    const bool read = waitUntil([&] { return log.indexOf("Accessibility text: length", mark) >= 0; }, 10000, 50);
    const bool shown = waitUntil([] { return shownWindowTitled("Prompt picker"); }, 10000, 20);
    xdotool({"key", "Escape"});
    if (!read || !shown) {
        std::fprintf(stderr, "idle_bench: %s; log:\n%s\n",
            read ? "the picker did not show" : "the selection was not read through accessibility",
            log.mid(mark).constData());
        stop();
        return -1;
    }
    const bool closed = waitUntil([] { return !shownWindowTitled("Prompt picker"); }, 5000, 20);
    runEventLoopFor(settleMs);
    const QMap<QString, qint64> before = switchesByThread(pid);
    runEventLoopFor(seconds * 1000);
    const QMap<QString, qint64> after = switchesByThread(pid);
    qint64 wakes = 0;
    qint64 worker = -1; // no worker thread
    QStringList busy;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 own = it.value() - before.value(it.key(), 0);
        wakes += own;
        if (it.key().section(' ', 1) == "quillo-atspi")
            worker = own;
        if (own > 0)
            busy << QStringLiteral("%1 (%2)").arg(it.key().section(' ', 1)).arg(own);
    }
    std::printf("  run %2d: wake-ups %lld, the accessibility worker's %s%s%s%s\n", run, qlonglong(wakes),
        worker < 0 ? "(no worker thread)" : qPrintable(QString::number(worker)),
        closed ? "" : ", the picker still open after Escape", busy.isEmpty() ? "" : ": ",
        qPrintable(busy.join(QStringLiteral(", "))));
    std::fflush(stdout);
    stop();
    return wakes;
}

} // namespace

int main(int argc, char** argv)
{
    if (!insidePrivateDesktop(argc, argv, QUILLO_SESSION_SCRIPT))
        return 1;

    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption idleOption("idle-s", "Idle interval in seconds.", "s", "60");
    QCommandLineOption settleOption("settle-ms", "Wait after the ready line before counting.", "ms", "3000");
    QCommandLineOption runsOption("runs", "Starts of each program for the start-up ratio.", "N", "10");
    QCommandLineOption windowIdleOption("window-idle-s", "Idle interval per window state in seconds.", "s", "30");
    QCommandLineOption dictationsOption("dictations", "Dictations, each followed by an idle interval.", "D", "10");
    QCommandLineOption dictationIdleOption("dictation-idle-s", "Idle interval after each dictation in seconds.", "s",
        "10");
    QCommandLineOption captureIdleOption("capture-idle-s", "Idle interval after a capture in seconds (0: none).", "s",
        "10");
    QCommandLineOption captureRunsOption("capture-runs", "Starts, each with one capture, for the idle after it.", "N",
        "6");
    QCommandLineOption captureOnlyOption("capture-only", "Only the idle after a capture (e).");
    parser.addOptions({idleOption, settleOption, windowIdleOption, dictationsOption, dictationIdleOption,
        captureIdleOption, captureRunsOption, captureOnlyOption, runsOption});
    parser.process(application);

    StandinProcess standin;
    if (!standin.start()) {
        std::fprintf(stderr, "idle_bench: the stand-in did not start: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    standin.exportServiceEnvironment();
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    // As a user's build has one: the analytics client runs.
    environment.insert("QUILLO_ANALYTICS_KEY", "bench-analytics-key");

    const bool captureOnly = parser.isSet(captureOnlyOption);
    // (a) wake-ups while idle, for a user past the onboarding (its welcome page animates, so a
    // first start is not idle).
    if (!captureOnly) {
        {
            UserDefaults defaults(home.filePath("config/Quillo/Quillo.conf"));
            defaults.setBool("hasCompletedOnboarding", true);
            defaults.setBool("isFnKeyEnabled", true);
            defaults.sync();
        }
        QProcess quillo;
        QByteArray log;
        if (!startQuillo(quillo, environment, log))
            return 1;
        // The start-up's events go at the analytics flush timer's first tick (30 s): idle starts after.
        QElapsedTimer delivery;
        delivery.start();
        auto delivered = [&] {
            return !standin.state(QStringLiteral("analytics")).value(QStringLiteral("events")).toArray().isEmpty();
        };
        if (!waitUntil(delivered, 60000, 200)) {
            std::fprintf(stderr, "idle_bench: the start-up's analytics events were not delivered within 60 s\n");
            return 1;
        }
        std::printf("start-up analytics events delivered %.1f s after the ready line\n", delivery.elapsed() / 1000.0);
        runEventLoopFor(parser.value(settleOption).toInt());
        const int idleS = std::max(1, parser.value(idleOption).toInt());
        const QMap<QString, qint64> before = switchesByThread(quillo.processId());
        runEventLoopFor(idleS * 1000);
        const QMap<QString, qint64> after = switchesByThread(quillo.processId());
        qint64 total = 0;
        std::printf("wake-ups over %d s idle, by thread:\n", idleS);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const qint64 wakes = it.value() - before.value(it.key(), 0);
            total += wakes;
            std::printf("  %-32s %lld\n", qPrintable(it.key()), qlonglong(wakes));
        }
        std::printf("wake-ups, all threads: %lld (goal: 0)\n\n", qlonglong(total));
        quillo.terminate();
        quillo.waitForFinished(10000);
    }

    // (c) the idle cost of the windows, for a user who has been through onboarding: the dashboard
    // opens at the start.
    if (!captureOnly) {
        QTemporaryDir setUpHome;
        {
            UserDefaults defaults(setUpHome.filePath("config/Quillo/Quillo.conf"));
            defaults.setBool("hasCompletedOnboarding", true);
            defaults.setBool("isFnKeyEnabled", true);
            defaults.sync();
        }
        QProcessEnvironment setUp = environment;
        setUp.insert("XDG_CONFIG_HOME", setUpHome.filePath("config"));
        setUp.insert("XDG_DATA_HOME", setUpHome.filePath("data"));
        setUp.insert("XDG_CACHE_HOME", setUpHome.filePath("cache"));
        const int seconds = std::max(1, parser.value(windowIdleOption).toInt());
        QProcess quillo;
        quillo.setProcessEnvironment(setUp);
        quillo.setStandardOutputFile(QProcess::nullDevice());
        QByteArray log;
        QObject::connect(&quillo, &QProcess::readyReadStandardError, [&] { log += quillo.readAllStandardError(); });
        const qsizetype eventsBefore =
            standin.state(QStringLiteral("analytics")).value(QStringLiteral("events")).toArray().size();
        quillo.start(QStringLiteral(QUILLO_APP_PATH), {});
        if (!waitUntil([&] { return log.contains("Quillo ready"); }, 30000, 20)
            || !waitUntil([] { return windowTitled("Quillo") != 0; }, 10000, 100)) {
            std::fprintf(stderr, "idle_bench: no ready line or no dashboard; log:\n%s\n", log.constData());
            return 1;
        }
        // As in (a): idle starts once the start-up's events have gone.
        waitUntil(
            [&] {
            return standin.state(QStringLiteral("analytics")).value(QStringLiteral("events")).toArray().size()
                > eventsBefore;
            },
            60000, 200);
        runEventLoopFor(parser.value(settleOption).toInt());

        const qint64 pid = quillo.processId();
        auto measure = [&](const char* what) {
            const double cpuBefore = cpuMs(pid);
            const QMap<QString, qint64> before = switchesByThread(pid);
            runEventLoopFor(seconds * 1000);
            const double cpu = cpuMs(pid) - cpuBefore;
            const QMap<QString, qint64> after = switchesByThread(pid);
            // Threads that ended meanwhile took their counts with them: they are named instead.
            qint64 wakes = 0;
            QStringList busy;
            for (auto it = after.cbegin(); it != after.cend(); ++it) {
                const qint64 own = it.value() - before.value(it.key(), 0);
                wakes += own;
                if (own > 0)
                    busy << QStringLiteral("%1 (%2)").arg(it.key().section(' ', 1)).arg(own);
            }
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (!after.contains(it.key()))
                    busy << QStringLiteral("%1 (ended)").arg(it.key().section(' ', 1));
            }
            std::printf("  %-18s CPU %7.1f ms (%.3f %%)  wake-ups %lld%s%s\n", what, cpu,
                100.0 * cpu / (seconds * 1000.0), qlonglong(wakes), busy.isEmpty() ? "" : ": ",
                qPrintable(busy.join(QStringLiteral(", "))));
            std::fflush(stdout);
        };
        std::printf("idle cost over %d s by window (goal: 0 ms, 0 wake-ups):\n", seconds);
        measure("dashboard open");
        closeWindow(windowTitled("Quillo"));
        if (!waitUntil([] { return windowTitled("Quillo") == 0; }, 10000, 100)) {
            std::fprintf(stderr, "idle_bench: the dashboard did not close\n");
            return 1;
        }
        runEventLoopFor(parser.value(settleOption).toInt());
        measure("dashboard closed");
        if (!openSettingsFromTray()) {
            std::fprintf(stderr, "idle_bench: the settings window did not open from the tray menu\n");
            return 1;
        }
        runEventLoopFor(parser.value(settleOption).toInt());
        measure("settings open");
        std::printf("\n");
        quillo.terminate();
        quillo.waitForFinished(10000);
    }

    // (d) idle after dictations. The analytics client stays off here: its flush is measured in (a).
    if (const int dictations = parser.value(dictationsOption).toInt(); !captureOnly && dictations > 0) {
        QTemporaryDir dictationHome;
        {
            UserDefaults defaults(dictationHome.filePath("config/Quillo/Quillo.conf"));
            defaults.setBool("hasCompletedOnboarding", true);
            defaults.setBool("isFnKeyEnabled", true);
            defaults.sync();
        }
        QProcessEnvironment dictating = QProcessEnvironment::systemEnvironment();
        dictating.insert("XDG_CONFIG_HOME", dictationHome.filePath("config"));
        dictating.insert("XDG_DATA_HOME", dictationHome.filePath("data"));
        dictating.insert("XDG_CACHE_HOME", dictationHome.filePath("cache"));
        // The editor the transcripts go to.
        QProcess editor;
        const QByteArray editorWindow = startMousepad(editor, dictating, dictationHome.filePath("notes.txt"));
        if (editorWindow.isEmpty()) {
            std::fprintf(stderr, "idle_bench: mousepad did not show a window\n");
            return 1;
        }
        if (!standin.control(QStringLiteral("audio"), {{"transcript", "Bench dictation."}})) {
            std::fprintf(stderr, "idle_bench: cannot script the stand-in\n");
            return 1;
        }
        QProcess quillo;
        QByteArray log;
        if (!startQuillo(quillo, dictating, log))
            return 1;
        runEventLoopFor(parser.value(settleOption).toInt());
        const qint64 pid = quillo.processId();
        // Our playback streams on the sound server, by the process id each stream reports.
        const auto playbackStreams = [pid] {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"), {"list", "sink-inputs"});
            pactl.waitForFinished(5000);
            return int(pactl.readAllStandardOutput().count(
                QStringLiteral("application.process.id = \"%1\"").arg(pid).toUtf8()));
        };
        const int seconds = std::max(1, parser.value(dictationIdleOption).toInt());
        std::printf("idle after each dictation, over %d s (goal: 0 wake-ups, 0 playback streams):\n", seconds);
        qint64 worst = 0;
        for (int i = 1; i <= dictations; ++i) {
            xdotool({"windowactivate", "--sync", QString::fromLatin1(editorWindow)});
            const int before = int(standin.state(QStringLiteral("audio")).value("connections").toArray().size());
            const qsizetype mark = log.size();
            xdotool({"keydown", "Control_R"});
            const bool heard = waitUntil(
                [&] {
                const QJsonArray connections = standin.state(QStringLiteral("audio")).value("connections").toArray();
                return connections.size() > before
                    && connections.last().toObject().value("frames").toArray().size() >= 10;
                },
                10000, 50);
            xdotool({"keyup", "Control_R"});
            if (!heard || !waitUntil([&] { return log.indexOf("ended:", mark) >= 0; }, 20000, 50)) {
                std::fprintf(stderr, "idle_bench: dictation %d did not end; log:\n%s\n", i, log.mid(mark).constData());
                return 1;
            }
            // The display's close sequence, the end cue and the release debounce are over by then.
            runEventLoopFor(std::max(parser.value(settleOption).toInt(), 3000));
            const QMap<QString, qint64> switchesBefore = switchesByThread(pid);
            runEventLoopFor(seconds * 1000);
            const QMap<QString, qint64> switchesAfter = switchesByThread(pid);
            qint64 wakes = 0;
            QStringList busy;
            for (auto it = switchesAfter.cbegin(); it != switchesAfter.cend(); ++it) {
                const qint64 own = it.value() - switchesBefore.value(it.key(), 0);
                wakes += own;
                if (own > 0)
                    busy << QStringLiteral("%1 (%2)").arg(it.key().section(' ', 1)).arg(own);
            }
            worst = std::max(worst, wakes);
            std::printf("  after dictation %2d: wake-ups %lld, playback streams open %d%s%s\n", i, qlonglong(wakes),
                playbackStreams(), busy.isEmpty() ? "" : ": ", qPrintable(busy.join(QStringLiteral(", "))));
            std::fflush(stdout);
        }
        std::printf("most wake-ups after a dictation: %lld (goal: 0)\n\n", qlonglong(worst));
        quillo.terminate();
        quillo.waitForFinished(10000);
        editor.kill();
        editor.waitForFinished(5000);
    }

    // (e) idle after a capture, once the accessibility worker runs.
    if (const int seconds = parser.value(captureIdleOption).toInt(); seconds > 0) {
        const int captureRuns = std::max(1, parser.value(captureRunsOption).toInt());
        std::printf("idle after a capture, over %d s, %d starts (goal: 0 wake-ups in each):\n", seconds, captureRuns);
        int failing = 0;
        for (int run = 1; run <= captureRuns; ++run) {
            const qint64 wakes = idleAfterCapture(seconds, parser.value(settleOption).toInt(), run);
            if (wakes < 0)
                return 1;
            failing += wakes > 0;
        }
        std::printf("starts with wake-ups after a capture: %d of %d (goal: 0)\n\n", failing, captureRuns);
        std::fflush(stdout);
    }
    if (captureOnly)
        return 0;

    // (b) start-up to the tray icon, against a bare Qt tray program, alternately.
    const int runs = std::max(1, parser.value(runsOption).toInt());
    Samples quilloMs, bareMs;
    std::printf("run  quillo(ms)  bare_tray(ms)\n");
    for (int i = 1; i <= runs; ++i) {
        const double q = timeToTrayIcon(QStringLiteral(QUILLO_APP_PATH), "Quillo", environment);
        const double b = timeToTrayIcon(QStringLiteral(BARE_TRAY_PATH), "BareTray", environment);
        if (q < 0 || b < 0) {
            std::fprintf(stderr, "idle_bench: an icon never docked (quillo %.0f, bare %.0f)\n", q, b);
            return 1;
        }
        std::printf("%3d  %10.1f  %13.1f\n", i, q, b);
        quilloMs << q;
        bareMs << b;
    }
    const double ratio = quilloMs.median() / bareMs.median();
    std::printf("\nstart-up to the tray icon: quillo median %.1f ms, bare Qt tray median %.1f ms, ratio %.2f "
                "(goal: at most 1.3): %s\n",
        quilloMs.median(), bareMs.median(), ratio, ratio <= 1.3 ? "met" : "MISSED");
    return 0;
}
