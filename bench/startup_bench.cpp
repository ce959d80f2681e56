// startup_bench [--runs N] [--idle-ms MS] [--app PATH]
// Starts the built application again and again on the private headless desktop (it re-runs itself
// under tests/e2e/session.sh when started outside one) against the stand-in backend, and prints
//  - start-up time: from spawning the process to its "Quillo ready" line (its event loop runs);
//  - idle memory: resident set size (and proportional set size) after it has idled a while.
// Goals: under 150 ms and under 50 MB. A benchmark that prints figures, not a test.
#include "BenchDesktop.h"
#include "BenchFigures.h"
#include "EventLoopWait.h"
#include "StandinProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    double readyMs = -1;    // spawn → ready line, measured from outside
    double ownReadyMs = -1; // what the application reports (from main() on)
    double rssMb = -1;
    double pssMb = -1;
};

Run measureOnce(const QString& app, int idleMs)
{
    Run run;
    QProcess process;
    QByteArray log;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        log += process.readAllStandardError();
        if (run.readyMs < 0 && log.contains("Quillo ready")) {
            run.readyMs = clock.nsecsElapsed() / 1e6;
            const auto match = QRegularExpression("Quillo ready in (\\d+) ms").match(QString::fromUtf8(log));
            if (match.hasMatch())
                run.ownReadyMs = match.captured(1).toDouble();
        }
    });
    clock.start();
    process.start(app, {});
    // The ready time is taken when the line arrives: the checks' grain does not count.
    if (!waitUntil([&] { return run.readyMs >= 0 || process.state() == QProcess::NotRunning; }, 30000, 20)
        || run.readyMs < 0) {
        std::fprintf(stderr, "startup_bench: no ready line from %s; its log:\n%s\n", qPrintable(app), log.constData());
        process.kill();
        process.waitForFinished();
        return run;
    }
    runEventLoopFor(idleMs);
    run.rssMb = procMemoryMb(process.processId(), "status", "VmRSS");
    run.pssMb = procMemoryMb(process.processId(), "smaps_rollup", "Pss");
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (!insidePrivateDesktop(argc, argv, QUILLO_SESSION_SCRIPT))
        return 1;

    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption runsOption("runs", "Number of starts.", "N", "10");
    QCommandLineOption idleOption("idle-ms", "Idle time before memory is read.", "ms", "2000");
    QCommandLineOption appOption("app", "Application to start.", "path", QStringLiteral(QUILLO_APP_PATH));
    parser.addOptions({runsOption, idleOption, appOption});
    parser.process(application);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    // The stand-in answers whatever the application asks the services at start-up.
    StandinProcess standin;
    if (!standin.start()) {
        std::fprintf(stderr, "startup_bench: the stand-in did not start: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    standin.exportServiceEnvironment();

    Samples ready, ownReady, rss, pss;
    std::printf("run  ready(ms)  app-reported(ms)  RSS(MB)  PSS(MB)\n");
    for (int i = 1; i <= runs; ++i) {
        const Run run = measureOnce(parser.value(appOption), parser.value(idleOption).toInt());
        if (run.readyMs < 0)
            return 1;
        std::printf("%3d  %9.1f  %16.0f  %7.1f  %7.1f\n", i, run.readyMs, run.ownReadyMs, run.rssMb, run.pssMb);
        ready << run.readyMs;
        ownReady << run.ownReadyMs;
        rss << run.rssMb;
        pss << run.pssMb;
    }
    std::printf("\nstart-up to a ready event loop: median %.1f ms, best %.1f ms (goal: under 150 ms)\n", ready.median(),
        ready.min());
    std::printf("  of which inside the application (from main): median %.0f ms\n", ownReady.median());
    std::printf("idle memory: RSS median %.1f MB (goal: under 50 MB), PSS median %.1f MB\n", rss.median(),
        pss.median());
    return 0;
}
