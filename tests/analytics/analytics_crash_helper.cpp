// A process that uses the analytics client and can be killed at a chosen moment:
//   analytics_crash_helper DATA_DIR HOST capture N   store N events, say "stored", then wait to be killed
//   analytics_crash_helper DATA_DIR HOST upload N    the same, then start an upload before saying "stored"
//   analytics_crash_helper DATA_DIR HOST storm RUN N capture "storm-RUN-0" .. in bursts of ten while
//                                                     uploads run (every fifth event starts one), saying
//                                                     "captured NAME" as each capture returns; then wait
//   analytics_crash_helper DATA_DIR HOST deliver     upload everything stored, say "delivered", exit
#include "AnalyticsQueue.h"
#include "AnalyticsSDK.h"
#include "AnalyticsTestSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString mode = args[3];
    AnalyticsConfig config = quietConfig(QStringLiteral("qlo_crash"), args[2], args[1]);
    config.flushAt = 1000;
    config.requestTimeoutSeconds = 5;
    if (mode == QLatin1String("storm")) {
        config.flushAt = 5;
        config.maxBatchSize = 20;
        // Shorter than the stand-in's slowest answer: some batches are stored but answered too late.
        config.requestTimeoutSeconds = 0.4;
    }
    AnalyticsSDK& sdk = AnalyticsSDK::shared();
    sdk.setup(config);

    if (mode == QLatin1String("capture") || mode == QLatin1String("upload")) {
        const int count = args.value(4).toInt();
        for (int i = 0; i < count; ++i)
            sdk.capture(QStringLiteral("crash-%1").arg(i), {{"i", i}});
        sdk.waitUntilStored();
        if (mode == QLatin1String("upload"))
            sdk.flush();
        say("stored");
        return app.exec(); // until killed
    }

    if (mode == QLatin1String("storm")) {
        const QString run = args.value(4);
        const int count = args.value(5).toInt();
        int next = 0;
        QTimer burst;
        burst.setInterval(5);
        QObject::connect(&burst, &QTimer::timeout, &app, [&] {
            for (int i = 0; i < 10 && next < count; ++i, ++next) {
                const QString name = QStringLiteral("storm-%1-%2").arg(run).arg(next);
                sdk.capture(name, {{"i", next}});
                say("captured " + name.toUtf8());
            }
            if (next == count) {
                burst.stop();
                sdk.flush();
            }
        });
        burst.start();
        return app.exec(); // until killed
    }

    const auto queue = sdk.queue();
    QObject::connect(
        queue.get(), &AnalyticsQueue::flushFinished, &app,
        [&](bool delivered) {
        if (!delivered)
            return app.exit(1);
        if (queue->depth() > 0)
            return sdk.flush();
        say("delivered");
        app.exit(0);
        },
        Qt::QueuedConnection);
    sdk.flush();
    return app.exec();
}
