#include "AnalyticsBridge.h"
#include "AppDelegate.h"
#include "QuilloApp.h"
#include "SupabaseManager.h"
#include "Timings.h"
#include "LinuxPlatform.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "Logging.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <cstdio>


namespace {

// QUILLO_TIMINGS="fixRequestTimeoutMs=2000,dictationFinalizeWaitMs=3000": shorter waits for
// end-to-end tests and trials, so that a time-out can be seen without waiting a minute.
void applyTimingOverrides(const QString& overrides)
{
    static const std::pair<const char*, int Timings::*> fields[] = {
        {"fixRequestTimeoutMs", &Timings::fixRequestTimeoutMs},
        {"noticeMs", &Timings::noticeMs},
        {"dictationReconnectMs", &Timings::dictationReconnectMs},
        {"dictationFinalizeWaitMs", &Timings::dictationFinalizeWaitMs},
        {"dictationReleaseDebounceMs", &Timings::dictationReleaseDebounceMs},
        {"dictationPasteTimeoutMs", &Timings::dictationPasteTimeoutMs},
        {"holdToTranscribeTimeoutMs", &Timings::holdToTranscribeTimeoutMs},
    };
    Timings timings = Timings::current();
    for (const QString& item : overrides.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = false;
        const int value = item.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
        const auto field = std::find_if(std::begin(fields), std::end(fields),
            [&](const auto& entry) { return name == QLatin1String(entry.first); });
        if (!ok || value < 0 || field == std::end(fields)) {
            qCWarning(lcMain).noquote() << "QUILLO_TIMINGS: ignoring" << item;
            continue;
        }
        timings.*(field->second) = value;
        qCInfo(lcMain).noquote() << "QUILLO_TIMINGS:" << name << "=" << value << "ms";
    }
    Timings::setCurrent(timings);
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer startClock;
    startClock.start();

    // Global shortcuts and text services are X11's: where an X display exists (XWayland too), Qt
    // runs on it rather than on Wayland, unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillo"));
    QApplication::setDesktopFileName(QStringLiteral("quillo"));
    QApplication::setQuitOnLastWindowClosed(false); // a tray application lives on without windows
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillo.svg")));
    if (qEnvironmentVariableIsSet("QUILLO_TIMINGS"))
        applyTimingOverrides(qEnvironmentVariable("QUILLO_TIMINGS"));

    std::unique_ptr<Platform> platform = makeLinuxPlatform();
    Platform::setInstance(platform.get());

    const QStringList arguments = app.arguments().mid(1);
    if (platform->singleInstance->sendToPrimary(arguments, Timings::current().singleInstanceTimeoutMs)) {
        qCInfo(lcMain) << "Quillo is already running; handed this start over to it";
        return 0;
    }
    platform->singleInstance->becomePrimary();
    quitEventLoopOnTerminationSignals(&app);

    // Said once: here to the log, and to the user once the shell is up.
    const QString limitation = platform->limitation.isEmpty() ? QString()
        : QStringLiteral("Global shortcuts and text services are off: %1. They need an X11 session.").arg(platform->limitation);
    if (!limitation.isEmpty())
        qCWarning(lcMain).noquote() << limitation;

    AnalyticsBridge analytics;
    Analytics::setShared(&analytics);

    // The session manager exists before any other part of the controller.
    SupabaseManager& session = SupabaseManager::shared();
    QuilloApp quillo(*platform, session);
    AppDelegate& delegate = quillo.delegate();
    QObject::connect(platform->singleInstance.get(), &SingleInstance::messageReceived, &delegate,
        &AppDelegate::handleArguments);

    QTimer::singleShot(0, &delegate, [&quillo, &delegate, &startClock, limitation] {
        quillo.start();
        if (!limitation.isEmpty())
            delegate.showNotice(limitation);
        // Benchmarks and tests wait for this line.
        std::fprintf(stderr, "Quillo ready in %lld ms\n", static_cast<long long>(startClock.elapsed()));
        std::fflush(stderr);
    });
    if (!arguments.isEmpty())
        QTimer::singleShot(0, &delegate, [&delegate, arguments] { delegate.handleArguments(arguments); });

    const int code = app.exec();
    Analytics::setShared(nullptr);
    qCInfo(lcMain) << "Quillo quit";
    return code;
}
