// The network monitor and the context properties of every event. Runs with a QGuiApplication
// (offscreen) so that the default screen source meets a real screen.
#include "AnalyticsTestSupport.h"
#include "AnalyticsContext.h"
#include "AnalyticsEnvironment.h"
#include "AnalyticsFileBackedQueue.h"
#include "AnalyticsQueue.h"
#include "AnalyticsSDK.h"
#include "Reachability.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <sys/stat.h>

using Level = Reachability::Level;
using Connection = Reachability::Connection;
// Registers std::optional<Level> with Qt's meta-type system, so QTest can carry it as the "level"
// column in connectionFromLevel_data.
Q_DECLARE_METATYPE(std::optional<Reachability::Level>)

namespace {

// The reader lambda holds a copy of the shared_ptr and dereferences it on every call, so a test
// can assign *level after construction and later reads see the new value; the empty optional
// stands for a level that could not be read.
std::shared_ptr<Reachability> monitorReading(std::shared_ptr<std::optional<Level>> level, QObject* context = nullptr)
{
    return std::make_shared<Reachability>([level] { return *level; }, nullptr, context);
}

} // namespace

class TestAnalyticsContext : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void connectionFromLevel_data();
    void connectionFromLevel();
    void announcesOnlyChanges();
    void handlersRunOnTheNotificationThread();
    void dynamicContext_data();
    void dynamicContext();
    void defaultScreenIsThePrimaryScreen();
    void timeZoneIsReadPerEvent();
    void manufacturerAlwaysSent_data();
    void manufacturerAlwaysSent();
    void staticContext();
    void staticContextWithoutIdentifier();
    void threePartVersion_data();
    void threePartVersion();
    void lifecycleFollowsApplicationState();
};

// Runs after every test function and clears the three environment overrides that tests install, so
// a screen provider, app info or version store set by one test never reaches the next
// (staticContext's full app info would otherwise hide what staticContextWithoutIdentifier checks).
void TestAnalyticsContext::cleanup()
{
    AnalyticsEnvironment::setScreenSizeProvider({});
    AnalyticsEnvironment::setAppInfo(std::nullopt);
    AnalyticsEnvironment::setVersionStore(std::nullopt);
}

// Only a missing reading and disconnected map to unavailable; unknown, local and online all count
// as wifi, so an uncertain reading does not mark events as offline.
void TestAnalyticsContext::connectionFromLevel_data()
{
    QTest::addColumn<std::optional<Level>>("level");
    QTest::addColumn<Connection>("connection");
    QTest::newRow("never read") << std::optional<Level>() << Connection::unavailable;
    QTest::newRow("unknown counts as reachable") << std::optional(Level::unknown) << Connection::wifi;
    QTest::newRow("disconnected") << std::optional(Level::disconnected) << Connection::unavailable;
    QTest::newRow("local") << std::optional(Level::local) << Connection::wifi;
    QTest::newRow("online") << std::optional(Level::online) << Connection::wifi;
}

void TestAnalyticsContext::connectionFromLevel()
{
    QFETCH(std::optional<Level>, level);
    QFETCH(Connection, connection);
    // The static mapping and a live monitor must agree for every row.
    QCOMPARE(Reachability::connectionFor(level), connection);
    auto monitor = monitorReading(std::make_shared<std::optional<Level>>(level));
    // startNotifier returns a value only on failure, which here happens exactly for the never-read
    // row; the notifier is expected to run in every other row.
    QCOMPARE(monitor->startNotifier().has_value(), !level.has_value());
    QCOMPARE(monitor->connection(), connection);
    QCOMPARE(monitor->isNotifierRunning(), level.has_value());
}

void TestAnalyticsContext::announcesOnlyChanges()
{
    // Starts online, so the first read at startNotifier is a reachable announcement.
    auto level = std::make_shared<std::optional<Level>>(Level::online);
    auto monitor = monitorReading(level);
    int reachable = 0, unreachable = 0;
    monitor->setWhenReachable([&](Reachability&) { ++reachable; });
    monitor->setWhenUnreachable([&](Reachability&) { ++unreachable; });
    QSignalSpy changed(monitor.get(), &Reachability::reachabilityChanged);

    // An empty optional from startNotifier means it started.
    QVERIFY(!monitor->startNotifier());
    QCOMPARE(reachable, 1); // the first read is announced
    // A second start while already running must not announce again; reachable is still 1 after the
    // next call.
    QVERIFY(!monitor->startNotifier());
    // Reporting the level already known is not a change: no handler runs and no signal is emitted.
    monitor->levelChanged(Level::online);
    QCOMPARE(reachable, 1);
    monitor->levelChanged(Level::disconnected);
    QCOMPARE(unreachable, 1);
    // Two emissions: the first read and the switch to disconnected; the repeated online report
    // added none.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(monitor->currentStatus(), Reachability::NetworkStatus::notReachable);
    QCOMPARE(Reachability::text(monitor->connection()), QStringLiteral("No Connection"));
}

void TestAnalyticsContext::handlersRunOnTheNotificationThread()
{
    QObject mainThreadContext;
    // The monitor is given mainThreadContext, which lives on the test thread, as the object whose
    // thread handlers must run on.
    auto monitor = monitorReading(std::make_shared<std::optional<Level>>(Level::online), &mainThreadContext);
    int reachable = 0;
    monitor->setWhenReachable([&](Reachability&) {
        QCOMPARE(QThread::currentThread(), mainThreadContext.thread());
        ++reachable;
    });
    // The platform may report from any thread; the handler still runs on the context's thread.
    QThread reporter;
    // A receiver living on the reporter thread, so invokeMethod runs the lambda there rather than
    // on the test thread.
    QObject onReporter;
    onReporter.moveToThread(&reporter);
    reporter.start();
    // BlockingQueuedConnection makes the test wait until startNotifier has returned on the
    // reporter thread.
    QMetaObject::invokeMethod(
        &onReporter, [monitor] { monitor->startNotifier(); }, Qt::BlockingQueuedConnection);
    // The reporter thread is ended and joined before any check, so the handler cannot still be
    // arriving from it.
    reporter.quit();
    reporter.wait();
    // Still 0 although the level was read: the handler was queued to the test thread, not called
    // directly. QTRY_COMPARE on the next line spins the event loop that runs it.
    QCOMPARE(reachable, 0);
    QTRY_COMPARE(reachable, 1);
}

// One row where both the monitor and the screen are missing, and one row where both are present,
// with the monitor disconnected.
void TestAnalyticsContext::dynamicContext_data()
{
    QTest::addColumn<bool>("withMonitor");
    QTest::addColumn<bool>("withScreen");
    QTest::newRow("no monitor, no screen") << false << false;
    QTest::newRow("monitor offline, screen") << true << true;
}

void TestAnalyticsContext::dynamicContext()
{
    QFETCH(bool, withMonitor);
    QFETCH(bool, withScreen);
    // Replaces the default screen source. Returning nullopt means no screen, and the keys must
    // then be left out rather than sent as zero. The fractional 1280.5 checks that sizes are
    // passed through unrounded.
    AnalyticsEnvironment::setScreenSizeProvider([withScreen]() -> std::optional<QSizeF> {
        return withScreen ? std::optional(QSizeF(1280.5, 770)) : std::nullopt;
    });
    std::shared_ptr<Reachability> monitor;
    if (withMonitor) {
        monitor = monitorReading(std::make_shared<std::optional<Level>>(Level::disconnected));
        // Started so that the disconnected level has been read before the context is built; both
        // network flags then come out false.
        monitor->startNotifier();
    }
    // With a null monitor the network keys are left out altogether.
    const QJsonObject context = AnalyticsContext(monitor).dynamicContext();
    QCOMPARE(context.value("$lib").toString(), QStringLiteral("quillo-analytics"));
    QCOMPARE(context.value("$lib_version").toString(), QStringLiteral("1.0.0"));
    QVERIFY(!context.value("$timezone").toString().isEmpty());
    QCOMPARE(context.contains("$screen_width"), withScreen);
    QCOMPARE(context.contains("$screen_height"), withScreen);
    if (withScreen) {
        QCOMPARE(context.value("$screen_width").toDouble(), 1280.5);
        QCOMPARE(context.value("$screen_height").toDouble(), 770.0);
    }
    QCOMPARE(context.contains("$network_wifi"), withMonitor);
    QCOMPARE(context.contains("$network_cellular"), withMonitor);
    if (withMonitor) {
        QCOMPARE(context.value("$network_wifi"), QJsonValue(false));
        QCOMPARE(context.value("$network_cellular"), QJsonValue(false));
    }
}

void TestAnalyticsContext::defaultScreenIsThePrimaryScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // No provider is set here because cleanup cleared it, so the context falls back to the primary
    // screen's available size, which the offscreen platform provides.
    const QJsonObject context = AnalyticsContext(nullptr).dynamicContext();
    QCOMPARE(context.value("$screen_width").toDouble(), double(screen->availableSize().width()));
    QCOMPARE(context.value("$screen_height").toDouble(), double(screen->availableSize().height()));
}

void TestAnalyticsContext::timeZoneIsReadPerEvent()
{
    // isNull tells an unset TZ apart from one set to an empty value, so the guard either removes
    // the variable or puts back the exact old value.
    const QByteArray saved = qgetenv("TZ");
    // The guard also restores TZ when a failing QCOMPARE returns early from the test.
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
    });
    qputenv("TZ", "Asia/Tokyo");
    // A single context object is used for both reads, which shows that the zone is not kept in the
    // object.
    const AnalyticsContext context(nullptr);
    QCOMPARE(context.dynamicContext().value("$timezone").toString(), QStringLiteral("Asia/Tokyo"));
    // The zone changes while the application runs (travel, settings): the next event shows it.
    qputenv("TZ", "America/Sao_Paulo");
    QCOMPARE(context.dynamicContext().value("$timezone").toString(), QStringLiteral("America/Sao_Paulo"));
}

void TestAnalyticsContext::manufacturerAlwaysSent_data()
{
    // The column holds either literal file contents or one of two markers: "<missing>" creates no
    // file, and "<fifo>" puts a named pipe in its place.
    QTest::addColumn<QString>("source"); // what the vendor file is
    QTest::addColumn<QString>("manufacturer");
    QTest::newRow("vendor named") << "LENOVO\n"
                                  << "LENOVO";
    // Whitespace-only contents count as no manufacturer. The "LENOVO\n" row shows that surrounding
    // whitespace is trimmed.
    QTest::newRow("blank") << " \n" << AnalyticsContext::kUnknownManufacturer;
    QTest::newRow("missing") << "<missing>" << AnalyticsContext::kUnknownManufacturer;
    QTest::newRow("FIFO") << "<fifo>" << AnalyticsContext::kUnknownManufacturer;
}

void TestAnalyticsContext::manufacturerAlwaysSent()
{
    QFETCH(QString, source);
    QFETCH(QString, manufacturer);
    QTemporaryDir dir;
    const QString vendor = dir.filePath(QStringLiteral("sys_vendor"));
    if (source == QLatin1String("<fifo>"))
        QCOMPARE(::mkfifo(QFile::encodeName(vendor).constData(), 0600), 0);
    else if (source != QLatin1String("<missing>"))
        QVERIFY(writeFile(vendor, source.toUtf8()));
    // The path is a parameter, so the test can point it at a temporary file instead of the
    // machine's firmware file.
    QCOMPARE(AnalyticsContext::deviceManufacturer(vendor), manufacturer);
}

void TestAnalyticsContext::staticContext()
{
    // The AppInfo fields are name, version, build and namespace, in that order, as the asserted
    // keys show.
    AnalyticsEnvironment::setAppInfo(AnalyticsEnvironment::AppInfo{QStringLiteral("Quillo"), QStringLiteral("1.2"),
        QStringLiteral("42"), QStringLiteral("app.quillo.Quillo")});
    AnalyticsContext context(nullptr);
    const QJsonObject properties = context.staticContext();
    QCOMPARE(properties.value("$app_name").toString(), QStringLiteral("Quillo"));
    QCOMPARE(properties.value("$app_version").toString(), QStringLiteral("1.2"));
    QCOMPARE(properties.value("$app_build").toString(), QStringLiteral("42"));
    QCOMPARE(properties.value("$app_namespace").toString(), QStringLiteral("app.quillo.Quillo"));
    QCOMPARE(properties.value("$device_type").toString(), QStringLiteral("Desktop"));
    // Whatever this machine's firmware tells, every event names a manufacturer.
    QVERIFY(!properties.value("$device_manufacturer").toString().isEmpty());
    QVERIFY(!properties.value("$device_model").toString().isEmpty());
    QVERIFY(!properties.value("$os_name").toString().isEmpty());
    // Static, so the pattern is compiled once. It requires exactly three dot-separated numbers
    // with nothing after them.
    static const QRegularExpression threeNumbers(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    QVERIFY(threeNumbers.match(properties.value("$os_version").toString()).hasMatch());

    // Computed once: a later change of the application's details does not show.
    AnalyticsEnvironment::setAppInfo(AnalyticsEnvironment::AppInfo{QStringLiteral("Other"), {}, {}, {}});
    // Comparing whole objects catches any key that changed, not only $app_name.
    QCOMPARE(context.staticContext(), properties);
}

void TestAnalyticsContext::staticContextWithoutIdentifier()
{
    // Empty version, build and namespace: the keys must be absent rather than empty strings, while
    // OS details are still filled in.
    AnalyticsEnvironment::setAppInfo(AnalyticsEnvironment::AppInfo{QStringLiteral("Quillo"), {}, {}, {}});
    const QJsonObject properties = AnalyticsContext(nullptr).staticContext();
    QVERIFY(!properties.contains("$app_namespace"));
    QVERIFY(!properties.contains("$app_version"));
    QCOMPARE(properties.value("$app_name").toString(), QStringLiteral("Quillo"));
    QVERIFY(properties.contains("$os_version"));
}

void TestAnalyticsContext::threePartVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("version");
    // Missing parts are padded with zero, and each part is given by its numeric value, so "22.04"
    // becomes 22.4.0. Text after the third number is dropped, and text with no leading number
    // gives an empty string.
    QTest::newRow("one number") << "12"
                                << "12.0.0";
    QTest::newRow("patch zero") << "14.2"
                                << "14.2.0";
    QTest::newRow("leading zero") << "22.04"
                                  << "22.4.0";
    QTest::newRow("kernel") << "6.1.0-13-amd64"
                            << "6.1.0";
    QTest::newRow("no number") << "unknown"
                               << "";
}

void TestAnalyticsContext::threePartVersion()
{
    QFETCH(QString, text);
    QFETCH(QString, version);
    QCOMPARE(AnalyticsContext::threePartVersion(text), version);
}

void TestAnalyticsContext::lifecycleFollowsApplicationState()
{
    QTemporaryDir dir;
    // The events are read back from the queue folder, not from a service, so the address only has
    // to be distinct.
    AnalyticsConfig config = quietConfig(QStringLiteral("qlo_lifecycle"), QStringLiteral("http://127.0.0.1:1"),
        dir.path());
    config.captureApplicationLifecycleEvents = true;
    QHash<QString, QString> versions;
    // A version store backed by the local hash: the reader returns nullopt for an absent key, the
    // writer inserts, and the third function does nothing. An empty hash is what a first launch
    // looks like.
    AnalyticsEnvironment::setVersionStore(AnalyticsEnvironment::VersionStore{
        [&](const QString& key) { return versions.contains(key) ? std::optional(versions.value(key)) : std::nullopt; },
        [&](const QString& key, const QString& value) { versions.insert(key, value); }, [] {}});
    AnalyticsEnvironment::setAppInfo(
        AnalyticsEnvironment::AppInfo{QStringLiteral("Quillo"), QStringLiteral("1.0"), QStringLiteral("7"), {}});
    auto sdk = AnalyticsSDK::with(config);
    // Emits the application's state signal by name, as the platform would: active gives Opened,
    // inactive gives Backgrounded, and active again gives Opened.
    for (Qt::ApplicationState state : {Qt::ApplicationActive, Qt::ApplicationInactive, Qt::ApplicationActive})
        QVERIFY(QMetaObject::invokeMethod(qApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, state)));
    // Installed is stored last because its handler only runs here, after the three state changes
    // were already captured.
    QCoreApplication::processEvents(); // the end-of-launch handler queued by set-up
    // Waits until every capture is written, so the listing below sees all of them.
    sdk->waitUntilStored();

    QStringList events;
    const QString folder = sdk->queue()->folder();
    // names() gives the stored order, which the expected list follows.
    for (const QString& name : AnalyticsFileBackedQueue(folder).names())
        events.append(readJsonObject(folder + QLatin1Char('/') + name).value("event").toString());
    QCOMPARE(events,
        (QStringList{"Application Opened", "Application Backgrounded", "Application Opened", "Application Installed"}));
    // The install handling records the current build "7" in the version store under this key.
    QCOMPARE(versions.value("AnalyticsBuildKeyV2"), QStringLiteral("7"));
}

QTEST_MAIN(TestAnalyticsContext)
#include "tst_analytics_context.moc"
