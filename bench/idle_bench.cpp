// idle_bench [--idle-s S] [--settle-ms MS] [--runs N]
// The built application on the private headless desktop (it re-runs itself under
// tests/e2e/session.sh when started outside one), against the stand-in backend:
//  (a) wake-ups while idle: the context switches of every thread over S seconds (default 60)
//      after the start has settled (the start-up's analytics events delivered at the flush
//      timer's first tick, then MS more), from /proc/PID/task/*/status (goal: 0);
//  (b) start-up to the tray icon shown (docked in the tray host), as a ratio to bare_tray, a bare
//      Qt tray-icon program started the same way, alternately, in the same run (goal: at most 1.3).
// A benchmark that prints figures, not a test.
#include "BenchDesktop.h"
#include "BenchFigures.h"
#include "EventLoopWait.h"
#include "StandinProcess.h"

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
    parser.addOptions({idleOption, settleOption, runsOption});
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

    // (a) wake-ups while idle.
    {
        QProcess quillo;
        quillo.setProcessEnvironment(environment);
        quillo.setStandardOutputFile(QProcess::nullDevice());
        QByteArray log;
        QObject::connect(&quillo, &QProcess::readyReadStandardError, [&] { log += quillo.readAllStandardError(); });
        quillo.start(QStringLiteral(QUILLO_APP_PATH), {});
        if (!waitUntil([&] { return log.contains("Quillo ready"); }, 30000, 20)) {
            std::fprintf(stderr, "idle_bench: no ready line; log:\n%s\n", log.constData());
            return 1;
        }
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
