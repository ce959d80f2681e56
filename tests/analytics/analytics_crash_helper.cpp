// A process that uses the analytics client and can be killed at a chosen moment:
//   analytics_crash_helper DATA_DIR HOST capture N   store N events, say "stored", then wait to be killed
//   analytics_crash_helper DATA_DIR HOST upload N    the same, then start an upload before saying "stored"
//   analytics_crash_helper DATA_DIR HOST deliver     upload everything stored, say "delivered", exit
#include "AnalyticsQueue.h"
#include "AnalyticsSDK.h"
#include "AnalyticsTestSupport.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    AnalyticsConfig config = quietConfig(QStringLiteral("phc_crash"), args[2], args[1]);
    config.flushAt = 1000;
    config.requestTimeoutSeconds = 5;
    AnalyticsSDK& sdk = AnalyticsSDK::shared();
    sdk.setup(config);

    const QString mode = args[3];
    if (mode == QLatin1String("capture") || mode == QLatin1String("upload")) {
        const int count = args.value(4).toInt();
        for (int i = 0; i < count; ++i)
            sdk.capture(QStringLiteral("crash-%1").arg(i), {{"i", i}});
        sdk.waitUntilStored();
        if (mode == QLatin1String("upload"))
            sdk.flush();
        std::printf("stored\n");
        std::fflush(stdout);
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
            std::printf("delivered\n");
            std::fflush(stdout);
            app.exit(0);
        },
        Qt::QueuedConnection);
    sdk.flush();
    return app.exec();
}
