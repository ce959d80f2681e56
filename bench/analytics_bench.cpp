// Analytics client figures: capture cost on the calling thread, where the event file is written
// before capture returns (median and 99th percentile over 100k events), memory while the queue
// stays bounded, disk footprint per stored event, and the
// time to flush 1000 stored events to the stand-in service. Prints figures; asserts nothing.
#include "AnalyticsQueue.h"
#include "AnalyticsSDK.h"
#include "AnalyticsTestSupport.h"
#include "BenchFigures.h"
#include "StandinProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Reads VmRSS of this process from /proc/self/status; procMemoryMb divides the kB figure by 1024,
// so the result is in MiB, and 0 if the file cannot be read.
double residentMiB() { return procMemoryMb(0, "status", "VmRSS"); }

AnalyticsConfig benchConfig(const QString& dir, const QString& host)
{
    return quietConfig(QStringLiteral("qlo_bench"), host, dir);
}

// The same three properties go with every capture, so the samples differ only in timing.
const QVariantMap kProperties{{"words", 12}, {"language", "en"}, {"source", "hotkey"}};

void captureCost()
{
    QTemporaryDir dir;
    AnalyticsConfig config = benchConfig(dir.path(), QStringLiteral("http://127.0.0.1:1"));
    config.flushAt = 1 << 30; // no uploads: only the caller's side is measured
    auto sdk = AnalyticsSDK::with(config);
    sdk->identify(QStringLiteral("bench-user"), {{"plan", "pro"}});
    sdk->registerProperties({{"app_mode", "tray"}});
    // Waits for the identify and register writes to be stored, so that their cost stays out of the
    // timed captures.
    sdk->waitUntilStored();

    constexpr int kEvents = 100000;
    Samples costsUs;
    const double rssBefore = residentMiB();
    double rssHalfway = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < kEvents; ++i) {
        QElapsedTimer one;
        one.start();
        sdk->capture(QStringLiteral("Trigger fix"), kProperties);
        // Nanoseconds divided by 1000 give microseconds, so this Samples holds µs, and the figures
        // below are read with median and quantile rather than print.
        costsUs << one.nsecsElapsed() / 1000.0;
        // Taken once, right after the 50,001st capture (i = 50000).
        if (i == kEvents / 2)
            rssHalfway = residentMiB();
    }
    // Covers only the caller's loop, including the per-event timers and the halfway RSS read,
    // before the stored backlog is drained.
    const double callerSeconds = double(total.nsecsElapsed()) / 1e9;
    const double rssAfter = residentMiB();
    // Waits for the pending events to be stored before the queue depth is read, while rssAfter
    // still reflects the undrained moment.
    sdk->waitUntilStored();
    std::printf("capture on the calling thread (%d events): median %.1f us, p99 %.1f us, max %.1f us, total %.2f s\n",
        kEvents, costsUs.median(), costsUs.quantile(0.99), costsUs.max(), callerSeconds);
    std::printf("resident memory: %.1f MiB before, %.1f MiB halfway, %.1f MiB after; queue depth %d (max %lld)\n",
        rssBefore, rssHalfway, rssAfter, sdk->queue()->depth(), static_cast<long long>(config.maxQueueSize));
}

void diskFootprint()
{
    QTemporaryDir dir;
    AnalyticsConfig config = benchConfig(dir.path(), QStringLiteral("http://127.0.0.1:1"));
    config.flushAt = 1 << 30;
    auto sdk = AnalyticsSDK::with(config);
    constexpr int kEvents = 1000;
    for (int i = 0; i < kEvents; ++i)
        sdk->capture(QStringLiteral("Trigger fix"), kProperties);
    sdk->waitUntilStored();
    const QDir folder(sdk->queue()->folder());
    qint64 bytes = 0;
    qint64 allocated = 0;
    for (const QString& name : folder.entryList(QDir::Files)) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder.filePath(name)).constData(), &info) == 0) {
            bytes += info.st_size;
            // st_blocks counts 512-byte units, so this includes the filesystem's rounding: a
            // 300-byte file on a 4 KiB-block filesystem counts 8 × 512 = 4096 bytes.
            allocated += qint64(info.st_blocks) * 512;
        }
    }
    // Both figures are divided by the 1000 captured events, not by the number of files.
    std::printf("disk per stored event: %.0f bytes of JSON, %.0f bytes allocated on disk (%d files)\n",
        double(bytes) / kEvents, double(allocated) / kEvents, int(folder.entryList(QDir::Files).size()));
}

void flushTime()
{
    StandinProcess standin;
    // Only this measure is skipped; main still returns 0.
    if (!standin.start()) {
        std::printf("flush: stand-in not started: %s\n", qPrintable(standin.errorString()));
        return;
    }
    QTemporaryDir dir;
    AnalyticsConfig config = benchConfig(dir.path(), standin.url().toString());
    config.flushAt = 1 << 30;
    constexpr int kEvents = 1000;
    auto sdk = AnalyticsSDK::with(config);
    for (int i = 0; i < kEvents; ++i)
        sdk->capture(QStringLiteral("Trigger fix"), kProperties);
    sdk->waitUntilStored();

    QEventLoop loop;
    int uploads = 0;
    const auto queue = sdk->queue();
    QObject::connect(
        queue.get(), &AnalyticsQueue::flushFinished, &loop,
        [&](bool delivered) {
        ++uploads;
        // A failed delivery ends the loop at once, so uploads then includes that failed attempt.
        if (!delivered || queue->depth() == 0)
            return loop.quit();
        sdk->flush(); // one batch per flush; the next goes at once
        },
        Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    sdk->flush();
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const int received = standin.state(QStringLiteral("analytics")).value("events").toArray().size();
    std::printf("flush %d events to the stand-in: %.1f ms in %d uploads of up to %lld (%d received)\n", kEvents, ms,
        uploads, static_cast<long long>(config.maxBatchSize), received);
}

} // namespace

int main(int argc, char** argv)
{
    // Provides the event loop and Qt objects that the three measures use; they run one after
    // another, each with its own temporary directory.
    QCoreApplication app(argc, argv);
    captureCost();
    diskFootprint();
    flushTime();
    return 0;
}
