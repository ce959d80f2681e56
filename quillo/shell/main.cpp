#include "AnalyticsBridge.h"
#include "Announcement.h"
#include "AppConfig.h"
#include "AppDelegate.h"
#include "LastQuilloWait.h"
#include "QuilloApp.h"
#include "StartupNotices.h"
#include "AccountSession.h"
#include "Timings.h"
#include "LinuxPlatform.h"
#include "LocalSocketSingleInstance.h"
#include "QuitSignals.h"
#include "UserDefaults.h"
#include "Logging.h"

#include <QApplication>
#include <QMessageBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QIcon>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>


namespace {

// What a quit does after the settings' last write (the analytics queue, the workers' ends) takes
// far less than this; a start meanwhile waits for it.
constexpr int kRestOfQuitMs = 10000;

// Options answered at once, without a display and without becoming the session's Quillo. Anything
// else on the command line (a sign-in link, say) is the running Quillo's to judge. True when the
// process is done.
bool answeredAtOnce(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quillo, a writing assistant in the system tray"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Displays version information."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
    parser.addOption(version);
    parser.addOption(help);
    parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("A quillo: link to hand to Quillo."),
        QStringLiteral("[link]"));
    parser.parse(arguments); // unknown options are not ours to refuse here
    if (parser.isSet(version)) {
        std::printf("quillo %s\n", qPrintable(AppConfig::version()));
        return true;
    }
    if (parser.isSet(help)) {
        // Without an application object the parser cannot name the program itself.
        const QString usage = parser.helpText().replace(QLatin1String("<executable_name>"), QStringLiteral("quillo"));
        std::printf("%s", qPrintable(usage));
        return true;
    }
    return false;
}

bool hasDesktop() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

// Where an X display exists (XWayland too), Qt runs on it rather than on Wayland, unless the user
// chose a platform: global shortcuts and text services are X11's. Set before the application
// object exists.
void prepareDesktopEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && hasDesktop())
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    // WORKAROUND: without this, Qt 6.4.2's accessibility bridge reads the desktop's accessibility state
    // synchronously when the first widget shows, and freezes for 25 s when the bus's launcher does
    // not answer. Quillo's widgets are exposed to screen readers in any case. Without it
    // tst_app_hung_peers::startsWithTheAccessibilityBusStopped fails.
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillo"));
    QApplication::setDesktopFileName(QStringLiteral("quillo"));
    QApplication::setQuitOnLastWindowClosed(false); // a tray application lives on without windows
    Announcement::installWindowRoles();             // windows as frames and dialogs, the open tray menu listed
    return app;
}

// A start from the desktop's menu has no terminal: why it gave up must show on the screen too.
// Only where a desktop is; the window closes itself after a while so no start lingers for good.
void tellOnTheDesktop(int& argc, char** argv, const QString& why, std::unique_ptr<QApplication> app)
{
    if (!app && !hasDesktop())
        return;
    if (!app)
        app = makeApplication(argc, argv);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillo"), why, QMessageBox::Ok);
    box.setAccessibleName(QStringLiteral("Quillo did not start"));
    QTimer::singleShot(120000, &box, &QMessageBox::reject);
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer startClock;
    startClock.start();

    if (answeredAtOnce(argc, argv))
        return 0;

    if (qEnvironmentVariableIsSet("QUILLO_TIMINGS")) {
        Timings timings = Timings::current();
        timings.applyOverrides(qEnvironmentVariable("QUILLO_TIMINGS"));
        Timings::setCurrent(timings);
    }

    prepareDesktopEnvironment();

    // Whether this start is the Quillo of the session is settled before any GUI object exists: a
    // second start (a browser handing over a sign-in link) may come where no display opens, and
    // it hands over or gives up, never becoming a second Quillo. Only a wait for the last Quillo to
    // close makes the application object sooner, to show that wait.
    auto instance = std::make_unique<LocalSocketSingleInstance>();
    QStringList handedArguments;
    for (int i = 1; i < argc; ++i)
        handedArguments << QString::fromLocal8Bit(argv[i]);
    LastQuilloWait lastQuillo([&argc, argv] { return hasDesktop() ? makeApplication(argc, argv) : nullptr; });
    instance->setPauseWhileQuitting([&lastQuillo](int ms) { return lastQuillo.pause(ms); });
    const SingleInstance::Claim claim = instance->claim(handedArguments, Timings::current().singleInstanceTimeoutMs);
    instance->setPauseWhileQuitting({});
    std::unique_ptr<QApplication> app = lastQuillo.end();
    switch (claim) {
    case SingleInstance::Claim::HandedOver:
        qCInfo(lcMain) << "Quillo is already running; handed this start over to it";
        return 0;
    case SingleInstance::Claim::Cancelled:
        // The user closed the window that said this start waits: a clean end, nothing started.
        qCInfo(lcMain) << "Start cancelled while waiting for the last Quillo to close";
        return 0;
    case SingleInstance::Claim::Failed:
        std::fprintf(stderr, "quillo: %s\n", qPrintable(instance->errorString()));
        tellOnTheDesktop(argc, argv, instance->errorString(), std::move(app));
        return 1;
    case SingleInstance::Claim::Primary:
        break;
    }

    if (!app)
        app = makeApplication(argc, argv);

    std::unique_ptr<Platform> platform = makeLinuxPlatform(std::move(instance)); // the one that holds the claim

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    platform->singleInstance->listen();
    // Connected before anything that writes at quit (the settings' last write, made later, may wait
    // for another program's lock): a start meanwhile waits for this process to end, then starts.
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, platform->singleInstance.get(),
        [&platform] { platform->singleInstance->quitting(Timings::current().settingsQuitLockWaitMs + kRestOfQuitMs); });
    // Through the controller once it exists, so that the windows Qt closes on the way out are not
    // taken for the user's closes.
    QPointer<AppDelegate> controller; // set once it exists
    quitEventLoopOnTerminationSignals(app.get(), [&controller] {
        if (controller)
            controller->quit();
        else
            QCoreApplication::quit();
    });

    // Said once: here to the log, and to the user once the shell is up.
    const QString limitation = platform->limitation.isEmpty()
        ? QString()
        : QStringLiteral("Global shortcuts and text services are off: %1. They need an X11 session.")
              .arg(platform->limitation);
    if (!limitation.isEmpty())
        qCWarning(lcMain).noquote() << limitation;

    AnalyticsBridge analytics;
    Analytics::setShared(&analytics);

    // The session manager exists before any other part of the controller.
    AccountSession session(*platform->secretStore, *platform->clock, UserDefaults::standard(), AppConfig::authUrl(),
        AppConfig::authKey());
    QuilloApp quillo(*platform, session);
    AppDelegate& delegate = quillo.delegate();
    controller = &delegate;
    QObject::connect(platform->singleInstance.get(), &SingleInstance::messageReceived, &delegate,
        &AppDelegate::handleArguments);

    QTimer::singleShot(0, &delegate, [&quillo, &delegate, &startClock, limitation] {
        quillo.start();
        tellStartupProblems(delegate, UserDefaults::standard(), limitation);
        // Benchmarks and tests wait for this line.
        std::fprintf(stderr, "Quillo ready in %lld ms\n", static_cast<long long>(startClock.elapsed()));
        std::fflush(stderr);
    });
    // After the tray icon: reading the SVG and rendering it for every window already made (the tray
    // icon's own) would delay it. Windows take the new icon when it is set.
    QTimer::singleShot(0, app.get(), [] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillo.svg"))); });
    if (!arguments.isEmpty())
        QTimer::singleShot(0, &delegate, [&delegate, arguments] { delegate.handleArguments(arguments); });

    const int code = QApplication::exec();
    Analytics::setShared(nullptr);
    qCInfo(lcMain) << "Quillo quit";
    return code;
}
