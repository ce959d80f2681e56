// The facade end to end: set-up guard, identity, property merge, groups, registered properties,
// opt-out, reset, close, flag reads, lifecycle events, and delivery to the stand-in service.
#include "AnalyticsTestSupport.h"
#include "AnalyticsEnvironment.h"
#include "AnalyticsFileBackedQueue.h"
#include "AnalyticsQueue.h"
#include "AnalyticsSDK.h"
#include "AnalyticsStorage.h"
#include "StandinProcess.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

using StringHash = QHash<QString, QString>;

namespace {

// Accepts only an uppercase UUID in hyphenated 8-4-4-4-12 hex groups, so a lowercase or
// brace-wrapped identifier fails the check; generated identities and event uuids are both held to
// it.
const QRegularExpression kUpperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

} // namespace

// The service process is started once for the whole case, while each slot gets a fresh temporary
// data directory, an empty version store and a reset service state, so request and event counts
// start from zero in every slot.
class TestAnalyticsFacade : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void beforeSetupEverythingIsNeutral();
    void setupTwiceKeepsTheFirstConfiguration();
    void secondFacadeWithTheSameKeyIsLogged();
    void freshInstallIdentityPersists();
    void identifyWithTheCurrentId();
    void identifyWithANewId();
    void deletedIdentityFileIsNoticed();
    void captureWritesBeforeReturning();
    void propertyMerge();
    void groupsReloadFlagsOnlyWhenChanged();
    void registeredProperties();
    void activeFlagsBeatRegisteredProperty();
    void screenAndAlias();
    void flagReadsReportedOnce();
    void optOutIsHonoured();
    void resetGivesNewIdentityAndEmptyQueue();
    void closeThenSetUpAgain();
    void closeFromAFlagCallback();
    void closeLetsRequestsInFlightDeliver();
    void twentiethEventUploads();
    void capturesFromManyThreadsArriveOnce();
    void concurrentSetupSetsUpOnce();
    void unwritableDirectoryIsHarmless();
    void installAndUpdate_data();
    void installAndUpdate();
    void openedAndBackgrounded();

private:
    AnalyticsConfig config() const;
    std::unique_ptr<AnalyticsSDK> makeSdk(const std::function<void(AnalyticsConfig&)>& adjust = {});
    QList<QJsonObject> storedEvents(AnalyticsSDK& sdk);
    // Counts the flag-load requests the service has recorded since init() reset it; tests compare
    // this with the number of loads they expect, including their own reloads.
    int decideCount() { return m_standin.state(QStringLiteral("analytics")).value("decide").toArray().size(); }
    // Events the service has received so far, across every batch since the last reset; it grows as
    // uploads land, so tests poll it rather than read it once.
    QJsonArray receivedEvents() { return m_standin.state(QStringLiteral("analytics")).value("events").toArray(); }
    // Waits for one flag load of our own; a load already in flight would swallow it.
    void reloadAndWait(AnalyticsSDK& sdk);

    // Runs the service that every client posts to; its url() goes into each config and its state()
    // is read back to check requests.
    StandinProcess m_standin;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Backs the version-store callbacks installed in initTestCase(); installAndUpdate() seeds it
    // per data row and later reads the build the client wrote back.
    QHash<QString, QString> m_versionStore;
};

// Starts the service once and routes AnalyticsEnvironment's version reads and writes into
// m_versionStore, so a test decides what version and build the client sees as previously stored;
// the third callback does nothing.
void TestAnalyticsFacade::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    AnalyticsEnvironment::setVersionStore(AnalyticsEnvironment::VersionStore{
        [this](const QString& key) -> std::optional<QString> {
            // An absent key yields nullopt, not an empty string, so a first launch with an empty
            // store is distinguishable from a stored empty value.
            return m_versionStore.contains(key) ? std::optional(m_versionStore.value(key)) : std::nullopt;
        },
        [this](const QString& key, const QString& value) { m_versionStore.insert(key, value); }, [] {}});
}

// Reset order matters: the service forgets earlier requests, a new directory hides identity, queue
// and property files left by the previous slot, and the app info gives version 1.2, build 42,
// which openedAndBackgrounded() checks.
void TestAnalyticsFacade::init()
{
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"reset", true}}));
    m_dir = std::make_unique<QTemporaryDir>();
    m_versionStore.clear();
    AnalyticsEnvironment::setAppInfo(AnalyticsEnvironment::AppInfo{QStringLiteral("Quillo"), QStringLiteral("1.2"),
        QStringLiteral("42"), QStringLiteral("app.quillo.Quillo")});
}

// The debug-logging switch is process-wide, so it is turned off here to keep one slot's setting
// out of the next. Clients made as locals in a slot are destroyed when it returns, before the
// directory is deleted here.
void TestAnalyticsFacade::cleanup()
{
    analyticsDebugLogging.store(false);
    m_dir.reset();
}

AnalyticsConfig TestAnalyticsFacade::config() const
{
    // Every client made in a slot gets the same key and the same data directory, so a second
    // client reads the files of the first; the relaunch checks rely on this.
    return quietConfig(QStringLiteral("qlo_facade"), m_standin.url().toString(), m_dir->path());
}

// adjust edits the config before the client is built, since the client keeps the config it was
// given (see setupTwiceKeepsTheFirstConfiguration); with no adjust the plain config() is used.
std::unique_ptr<AnalyticsSDK> TestAnalyticsFacade::makeSdk(const std::function<void(AnalyticsConfig&)>& adjust)
{
    AnalyticsConfig c = config();
    if (adjust)
        adjust(c);
    return AnalyticsSDK::with(c);
}

// Waits for pending storage writes first, then reads one JSON file per queued name in the order
// names() lists them; tests index the result by capture order, so that order must match capture
// order.
QList<QJsonObject> TestAnalyticsFacade::storedEvents(AnalyticsSDK& sdk)
{
    sdk.waitUntilStored();
    QList<QJsonObject> events;
    const QString folder = sdk.queue()->folder();
    // A separate queue object over the same folder is used only to list names, so reading does not
    // change the client's own queue.
    for (const QString& name : AnalyticsFileBackedQueue(folder).names())
        events.append(readJsonObject(folder + QLatin1Char('/') + name));
    return events;
}

// Only a load this call starts can run the callback; if another load were in flight the reload
// would be swallowed and the wait would time out after 10 seconds.
void TestAnalyticsFacade::reloadAndWait(AnalyticsSDK& sdk)
{
    // Atomic because the callback runs on the client's worker thread, not the test thread that
    // polls it.
    std::atomic<bool> called{false};
    sdk.reloadFeatureFlags([&called] { called.store(true); });
    QTRY_VERIFY_WITH_TIMEOUT(called.load(), 10000);
}

// The client is built from a config but setup() is never called, so every call is expected to do
// nothing and every read to give the neutral answer: empty ids, opted out, no flags.
void TestAnalyticsFacade::beforeSetupEverythingIsNeutral()
{
    AnalyticsLogCapture log;
    analyticsDebugLogging.store(false);
    AnalyticsSDK sdk(config());
    sdk.capture(QStringLiteral("Trigger fix"), {{"k", 1}});
    sdk.identify(QStringLiteral("u"));
    sdk.flush();
    sdk.debug(true);
    QVERIFY(!analyticsDebugLogging.load()); // the switch does not move before set-up
    QCOMPARE(sdk.getDistinctId(), QString());
    QCOMPARE(sdk.getAnonymousId(), QString());
    // Before set-up the client reports itself as opted out, so a caller checking isOptOut() sends
    // nothing.
    QVERIFY(sdk.isOptOut());
    QVERIFY(!sdk.isFeatureEnabled(QStringLiteral("f")));
    QVERIFY(!sdk.getFeatureFlag(QStringLiteral("f")));
    QVERIFY(!sdk.getFeatureFlagPayload(QStringLiteral("f")));
    // Not even the storage folder is created, which shows no call reached storage.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("analytics"))));
    QCOMPARE(log.lines(), QStringList()); // nothing printed while the switch is off

    // With the switch on, each ignored call prints the warning once; one capture gives a count of
    // exactly 1.
    analyticsDebugLogging.store(true);
    sdk.capture(QStringLiteral("Trigger fix"));
    QCOMPARE(log.count("[Analytics] Analytics method was called without `setup` being complete. Call wil be ignored."),
        1);
}

// The second setup() is refused: flushAt stays 7 from the first config, not 99, and the refusal is
// logged once.
void TestAnalyticsFacade::setupTwiceKeepsTheFirstConfiguration()
{
    AnalyticsLogCapture log;
    // An empty key leaves the object unconfigured until setup() is called.
    AnalyticsSDK sdk{AnalyticsConfig(QString())};
    QSignalSpy started(&sdk, &AnalyticsSDK::didStart);
    AnalyticsConfig first = config();
    first.flushAt = 7;
    sdk.setup(first);
    AnalyticsConfig second = config();
    second.flushAt = 99;
    sdk.setup(second);
    QCOMPARE(sdk.config().flushAt, 7);
    QCOMPARE(log.count("[Analytics] Setup called despite already being setup!"), 1);
    // didStart is emitted through the event loop, so it is still 0 right after setup(); wait()
    // spins the loop until it arrives.
    QCOMPARE(started.count(), 0); // announced later, on the event loop
    QVERIFY(started.wait(5000));
}

// A second client with an already used key still sets up; only a warning is logged, and it shows
// the key cut after its prefix.
void TestAnalyticsFacade::secondFacadeWithTheSameKeyIsLogged()
{
    AnalyticsLogCapture log;
    auto first = makeSdk();
    auto second = makeSdk();
    QVERIFY(second->isSetUp());
    QCOMPARE(log.count("API Key: qlo_… already has an Analytics instance."), 1);
    QCOMPARE(log.count("qlo_facade"), 0); // the key itself is never printed whole
}

// A fresh install generates an uppercase UUID that is both the anonymous and the distinct id. It
// is stored under analytics.anonymousId, and because the inner scope destroys the first client,
// the relaunched one must read the same id back from disk.
void TestAnalyticsFacade::freshInstallIdentityPersists()
{
    QString id;
    {
        auto sdk = makeSdk();
        id = sdk->getDistinctId();
        QVERIFY2(kUpperUuid.match(id).hasMatch(), qPrintable(id));
        QCOMPARE(sdk->getAnonymousId(), id);
        QCOMPARE(sdk->getDistinctId(), id);
        // The identity file is written asynchronously; reading it before the wait could see a
        // missing or partial file.
        sdk->waitUntilStored();
        QCOMPARE(readJsonObject(sdk->storage()->url(StorageKey::anonymousId)),
            (QJsonObject{{"analytics.anonymousId", id}}));
    }
    auto relaunched = makeSdk();
    QCOMPARE(relaunched->getDistinctId(), id);
}

// Identifying with the id already in use records one $identify event carrying $set and
// $anon_distinct_id, but writes no distinctId file and starts no flag load, so the later reload is
// the only decide request.
void TestAnalyticsFacade::identifyWithTheCurrentId()
{
    auto sdk = makeSdk();
    const QString id = sdk->getDistinctId();
    sdk->identify(id, {{"first_name", "Ada"}});
    const QList<QJsonObject> events = storedEvents(*sdk);
    QCOMPARE(events.size(), 1);
    const QJsonObject event = events.first();
    QCOMPARE(event.value("event").toString(), QStringLiteral("$identify"));
    QCOMPARE(event.value("distinct_id").toString(), id);
    const QJsonObject properties = event.value("properties").toObject();
    QCOMPARE(properties.value("distinct_id").toString(), id);
    QCOMPARE(properties.value("$anon_distinct_id").toString(), sdk->getAnonymousId());
    QCOMPARE(properties.value("$set").toObject(), (QJsonObject{{"first_name", "Ada"}}));
    QVERIFY(!properties.contains("$set_once"));
    QVERIFY(!QFile::exists(sdk->storage()->url(StorageKey::distinctId)));
    // No flag load was started: ours is the only one.
    reloadAndWait(*sdk);
    QCOMPARE(decideCount(), 1);
}

// A new id becomes the distinct id while the previous one stays the anonymous id; both are
// persisted. The third argument lands under $set_once, and the flag load that identify starts
// sends both ids in its body.
void TestAnalyticsFacade::identifyWithANewId()
{
    auto sdk = makeSdk();
    const QString before = sdk->getDistinctId();
    sdk->identify(QStringLiteral("user-42"), {}, {{"plan", "pro"}});
    QCOMPARE(sdk->getDistinctId(), QStringLiteral("user-42"));
    QCOMPARE(sdk->getAnonymousId(), before);
    sdk->waitUntilStored();
    QCOMPARE(readJsonObject(sdk->storage()->url(StorageKey::distinctId)),
        (QJsonObject{{"analytics.distinctId", "user-42"}}));
    QCOMPARE(readJsonObject(sdk->storage()->url(StorageKey::anonymousId)),
        (QJsonObject{{"analytics.anonymousId", before}}));
    const QList<QJsonObject> events = storedEvents(*sdk);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].value("properties").toObject().value("$set_once").toObject(), (QJsonObject{{"plan", "pro"}}));

    // The load runs on the worker, so the request is polled for rather than checked at once.
    QTRY_COMPARE_WITH_TIMEOUT(decideCount(), 1, 10000);
    const QJsonObject request =
        m_standin.state(QStringLiteral("analytics")).value("decide").toArray()[0].toObject().value("body").toObject();
    QCOMPARE(request.value("distinct_id").toString(), QStringLiteral("user-42"));
    QCOMPARE(request.value("$anon_distinct_id").toString(), before);
}

// Removing the distinctId file is expected to make the client fall back to the anonymous id at
// once, both in getDistinctId() and in the distinct_id of the next captured event.
void TestAnalyticsFacade::deletedIdentityFileIsNoticed()
{
    auto sdk = makeSdk();
    const QString anonymous = sdk->getDistinctId();
    sdk->identify(QStringLiteral("user-42"));
    QCOMPARE(sdk->getDistinctId(), QStringLiteral("user-42"));
    sdk->waitUntilStored();
    QVERIFY(QFile::remove(sdk->storage()->url(StorageKey::distinctId)));
    QCOMPARE(sdk->getDistinctId(), anonymous);
    sdk->capture(QStringLiteral("after"));
    QCOMPARE(storedEvents(*sdk).last().value("distinct_id").toString(), anonymous);
}

// flushAt is 1000 so no upload removes files during the loop. After the i-th capture the folder
// already holds i+1 complete files including the newest, with no wait; fifty captures give a depth
// of 50.
void TestAnalyticsFacade::captureWritesBeforeReturning()
{
    auto sdk = makeSdk([](AnalyticsConfig& c) { c.flushAt = 1000; });
    const QString folder = sdk->queue()->folder();
    for (int i = 0; i < 50; ++i) {
        sdk->capture(QStringLiteral("e%1").arg(i), {{"i", i}});
        // No waiting: the file is complete when capture returns.
        QSet<QString> stored;
        for (const QString& file : filesIn(folder))
            stored.insert(readJsonObject(folder + QLatin1Char('/') + file).value("event").toString());
        QCOMPARE(stored.size(), i + 1);
        QVERIFY(stored.contains(QStringLiteral("e%1").arg(i)));
    }
    QCOMPARE(sdk->queue()->depth(), 50);
}

// Each group() queues its own $groupidentify event, so the capture is the third event. Its $lib is
// replaced by the client's value, a UTC QDateTime becomes ISO text ending in Z, and the empty maps
// passed in between add no keys. Stored groups win over the call's groups: company stays A, team
// comes from storage, project from the call.
void TestAnalyticsFacade::propertyMerge()
{
    auto sdk = makeSdk();
    sdk->group(QStringLiteral("company"), QStringLiteral("A"));
    sdk->group(QStringLiteral("team"), QStringLiteral("C"));
    sdk->capture(QStringLiteral("Trigger fix"),
        {{"$lib", "someone-else"}, {"own", 5}, {"when", QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC)}}, {}, {},
        {{"company", "B"}, {"project", "P"}});
    const QList<QJsonObject> events = storedEvents(*sdk);
    QCOMPARE(events.size(), 3); // two "$groupidentify" and ours
    QCOMPARE(events[0].value("event").toString(), QStringLiteral("$groupidentify"));
    const QJsonObject event = events[2];
    QCOMPARE(event.value("event").toString(), QStringLiteral("Trigger fix"));
    QVERIFY(kUpperUuid.match(event.value("uuid").toString()).hasMatch());
    const QJsonObject properties = event.value("properties").toObject();
    QCOMPARE(properties.value("$lib").toString(), QStringLiteral("quillo-analytics"));
    QCOMPARE(properties.value("own").toInt(), 5);
    QCOMPARE(properties.value("when").toString(), QStringLiteral("2024-03-05T07:08:09Z"));
    QVERIFY(!properties.contains("$set")); // an empty map counts as absent
    // The stored group beats the call's group of the same type; other types are added.
    QCOMPARE(properties.value("$groups").toObject(), (QJsonObject{{"company", "A"}, {"team", "C"}, {"project", "P"}}));
    QCOMPARE(properties.value("$app_name").toString(), QStringLiteral("Quillo"));
    QVERIFY(properties.contains("$timezone"));
}

// A new group starts a flag load. The test waits for didReceiveFeatureFlags, not just the request,
// because a reload issued before the answer is processed would be swallowed. Repeating an
// unchanged group still stores a $groupidentify without $group_set, but loads nothing, so the
// count only reaches 3 through our own reload.
void TestAnalyticsFacade::groupsReloadFlagsOnlyWhenChanged()
{
    auto sdk = makeSdk();
    QSignalSpy loaded(sdk.get(), &AnalyticsSDK::didReceiveFeatureFlags);
    sdk->group(QStringLiteral("company"), QStringLiteral("acme"), {{"name", "Acme"}});
    // The service having the request is not enough: until its answer is processed, a reload is
    // swallowed by the load in flight.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
    QCOMPARE(decideCount(), 1);
    reloadAndWait(*sdk);
    QCOMPARE(decideCount(), 2);
    sdk->group(QStringLiteral("company"), QStringLiteral("acme"));
    reloadAndWait(*sdk);
    QCOMPARE(decideCount(), 3); // the unchanged group loaded nothing of its own
    const QList<QJsonObject> events = storedEvents(*sdk);
    QCOMPARE(events.size(), 2);
    const QJsonObject first = events[0].value("properties").toObject();
    QCOMPARE(first.value("$group_type").toString(), QStringLiteral("company"));
    QCOMPARE(first.value("$group_key").toString(), QStringLiteral("acme"));
    QCOMPARE(first.value("$group_set").toObject(), (QJsonObject{{"name", "Acme"}}));
    QCOMPARE(first.value("$groups").toObject(), (QJsonObject{{"company", "acme"}}));
    QVERIFY(!events[1].value("properties").toObject().contains("$group_set"));
}

// A registered property beats the event's own value for the same key (pro over free).
// Unregistering rewrites the stored file without that key; unregistering an unknown key leaves the
// file as it was.
void TestAnalyticsFacade::registeredProperties()
{
    auto sdk = makeSdk();
    sdk->registerProperties({{"plan", "pro"}, {"tier", 2}});
    sdk->capture(QStringLiteral("e"), {{"plan", "free"}});
    QCOMPARE(storedEvents(*sdk).last().value("properties").toObject().value("plan").toString(), QStringLiteral("pro"));

    sdk->unregisterProperties(QStringLiteral("tier"));
    const QString file = sdk->storage()->url(StorageKey::registerProperties);
    sdk->waitUntilStored();
    QCOMPARE(readJsonObject(file), (QJsonObject{{"plan", "pro"}}));
    sdk->unregisterProperties(QStringLiteral("never-registered"));
    sdk->waitUntilStored();
    QCOMPARE(readJsonObject(file), (QJsonObject{{"plan", "pro"}}));
}

// Flags are written straight into storage, so captures read them without any load. With only false
// flags the registered $active_feature_flags survives, yet each flag still appears as
// $feature/<name>. Once some are true or variants, the list of their names replaces the registered
// value, in the key order QJsonObject keeps: on, then v.
void TestAnalyticsFacade::activeFlagsBeatRegisteredProperty()
{
    auto sdk = makeSdk();
    sdk->registerProperties({{"$active_feature_flags", "mine"}});
    sdk->storage()->setJson(StorageKey::enabledFeatureFlags, QJsonObject{{"off", false}});
    sdk->capture(QStringLiteral("none active"));
    sdk->storage()->setJson(StorageKey::enabledFeatureFlags,
        QJsonObject{{"on", true}, {"v", "variant"}, {"off", false}});
    sdk->capture(QStringLiteral("some active"));
    const QList<QJsonObject> events = storedEvents(*sdk);
    const QJsonObject none = events[0].value("properties").toObject();
    QCOMPARE(none.value("$active_feature_flags").toString(), QStringLiteral("mine"));
    QCOMPARE(none.value("$feature/off"), QJsonValue(false));
    const QJsonObject some = events[1].value("properties").toObject();
    QCOMPARE(some.value("$active_feature_flags").toArray(), (QJsonArray{"on", "v"}));
    QCOMPARE(some.value("$feature/v").toString(), QStringLiteral("variant"));
}

// The screen name argument overrides a $screen_name passed in the properties, while other
// properties such as tab are kept; alias records $create_alias under the current distinct id.
void TestAnalyticsFacade::screenAndAlias()
{
    auto sdk = makeSdk();
    sdk->screen(QStringLiteral("Settings"), {{"$screen_name", "other"}, {"tab", "keys"}});
    sdk->alias(QStringLiteral("alias-1"));
    const QList<QJsonObject> events = storedEvents(*sdk);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0].value("event").toString(), QStringLiteral("$screen"));
    QCOMPARE(events[0].value("properties").toObject().value("$screen_name").toString(), QStringLiteral("Settings"));
    QCOMPARE(events[0].value("properties").toObject().value("tab").toString(), QStringLiteral("keys"));
    QCOMPARE(events[1].value("event").toString(), QStringLiteral("$create_alias"));
    QCOMPARE(events[1].value("properties").toObject().value("alias").toString(), QStringLiteral("alias-1"));
    QCOMPARE(events[1].value("distinct_id").toString(), sdk->getDistinctId());
}

// Each flag key is reported once, with the answer of its first read: known as true from
// isFeatureEnabled even though its stored value is a variant, unknown as false, missing as an
// empty string. Repeated reads of known, by either method, add no event.
void TestAnalyticsFacade::flagReadsReportedOnce()
{
    auto sdk = makeSdk();
    sdk->storage()->setJson(StorageKey::enabledFeatureFlags, QJsonObject{{"known", "variant"}});
    QVERIFY(sdk->isFeatureEnabled(QStringLiteral("known")));
    QVERIFY(sdk->isFeatureEnabled(QStringLiteral("known")));
    QVERIFY(!sdk->isFeatureEnabled(QStringLiteral("unknown")));
    QVERIFY(!sdk->getFeatureFlag(QStringLiteral("missing")));
    QCOMPARE(sdk->getFeatureFlag(QStringLiteral("known")), QJsonValue("variant")); // already reported
    QList<QPair<QString, QJsonValue>> reported;
    for (const QJsonObject& event : storedEvents(*sdk)) {
        QCOMPARE(event.value("event").toString(), QStringLiteral("$feature_flag_called"));
        const QJsonObject properties = event.value("properties").toObject();
        reported.append({properties.value("$feature_flag").toString(), properties.value("$feature_flag_response")});
    }
    QCOMPARE(reported,
        (QList<QPair<QString, QJsonValue>>{{"known", QJsonValue(true)}, {"unknown", QJsonValue(false)},
            {"missing", QJsonValue("")}}));
}

// The capture before optOut() stays queued, while everything after it is dropped and nothing is
// uploaded. Opt-out is persisted, so the relaunched client starts opted out. After optIn() and a
// flush, the older queued event is delivered first, giving two events in total.
void TestAnalyticsFacade::optOutIsHonoured()
{
    {
        auto sdk = makeSdk();
        sdk->capture(QStringLiteral("before"));
        sdk->optOut();
        QVERIFY(sdk->isOptOut());
        sdk->capture(QStringLiteral("while out"));
        sdk->identify(QStringLiteral("u"));
        sdk->flush();
        QCOMPARE(storedEvents(*sdk).size(), 1);
        QCOMPARE(receivedEvents().size(), 0);
    }
    auto relaunched = makeSdk();
    QVERIFY(relaunched->isOptOut());
    relaunched->optIn();
    QVERIFY(!relaunched->isOptOut());
    // The identify while opted out asked for no flags: ours is the first request.
    reloadAndWait(*relaunched);
    QCOMPARE(decideCount(), 1);
    relaunched->capture(QStringLiteral("after"));
    relaunched->flush();
    QTRY_COMPARE_WITH_TIMEOUT(receivedEvents().size(), 2, 10000);
    QCOMPARE(receivedEvents()[0].toObject().value("event").toString(), QStringLiteral("before"));
}

// The flag answer to identify must arrive before flags are written by hand, or it would overwrite
// them. reset() gives a new UUID that matches neither earlier id, empties the queue and drops
// cached flags, so the next flag read is reported again as the only stored event.
void TestAnalyticsFacade::resetGivesNewIdentityAndEmptyQueue()
{
    auto sdk = makeSdk();
    const QString before = sdk->getDistinctId();
    QSignalSpy loaded(sdk.get(), &AnalyticsSDK::didReceiveFeatureFlags);
    sdk->identify(QStringLiteral("user-1"));
    // The identify's own flag answer would replace the flags set below: it comes first.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
    sdk->storage()->setJson(StorageKey::enabledFeatureFlags, QJsonObject{{"f", true}});
    QVERIFY(sdk->isFeatureEnabled(QStringLiteral("f")));
    sdk->capture(QStringLiteral("e"));
    sdk->reset();
    const QString after = sdk->getDistinctId();
    QVERIFY(kUpperUuid.match(after).hasMatch());
    QVERIFY(after != before && after != QLatin1String("user-1"));
    QCOMPARE(storedEvents(*sdk).size(), 0);
    QCOMPARE(sdk->queue()->depth(), 0);
    // The cached flags went with the folder; the next read of a flag is reported again.
    QVERIFY(!sdk->isFeatureEnabled(QStringLiteral("f")));
    QCOMPARE(storedEvents(*sdk).size(), 1);
}

// close() ends set-up and clears the key, so the capture after it is ignored. Setting up again on
// the same object and directory finds "one" still queued and appends "two".
void TestAnalyticsFacade::closeThenSetUpAgain()
{
    AnalyticsSDK sdk{AnalyticsConfig(QString())};
    sdk.setup(config());
    sdk.capture(QStringLiteral("one"));
    sdk.close();
    QVERIFY(!sdk.isSetUp());
    QCOMPARE(sdk.config().apiKey(), QString());
    sdk.capture(QStringLiteral("ignored"));
    sdk.setup(config());
    sdk.capture(QStringLiteral("two"));
    QStringList names;
    for (const QJsonObject& event : storedEvents(sdk))
        names.append(event.value("event").toString());
    QCOMPARE(names, (QStringList{"one", "two"}));
}

// The callback runs on the client's own worker thread, which close() ends.
void TestAnalyticsFacade::closeFromAFlagCallback()
{
    // close() is called from the worker thread it ends. Afterwards setup() must succeed again,
    // with only the event captured before closing left in the queue.
    auto sdk = makeSdk();
    sdk->capture(QStringLiteral("before"));
    std::atomic<bool> closed{false};
    sdk->reloadFeatureFlags([&] {
        sdk->close();
        closed.store(true);
    });
    QTRY_VERIFY_WITH_TIMEOUT(closed.load(), 10000);
    QVERIFY(!sdk->isSetUp());
    sdk->capture(QStringLiteral("ignored"));
    sdk->setup(config());
    QVERIFY(sdk->isSetUp());
    QStringList names;
    for (const QJsonObject& event : storedEvents(*sdk))
        names.append(event.value("event").toString());
    QCOMPARE(names, QStringList{"before"});
    // Destroys the client while closed, which the callback refers to, is still alive; otherwise
    // locals die in reverse order and closed would go first.
    sdk.reset();
}

// A batch and a flag load in flight when the client closes: both answers are delivered, so the
// flags are stored, their callback runs and the batch is not sent again by the next set-up.
void TestAnalyticsFacade::closeLetsRequestsInFlightDeliver()
{
    // Slow, yet well within close()'s wait for the worker.
    QVERIFY(m_standin.control(QStringLiteral("analytics"),
        {{"batch", QJsonArray{QJsonObject{{"delayMs", 600}}}},
            {"decide",
                QJsonArray{QJsonObject{{"delayMs", 600},
                    {"json",
                        QJsonObject{{"featureFlags", QJsonObject{{"f", true}}},
                            {"featureFlagPayloads", QJsonObject()}}}}}}}));
    // Three events are stored, then a flag load and an upload are started. Both are confirmed to
    // have reached the service, and the 600 ms delays keep them unanswered when close() runs.
    // After close() returns, the callback has run, all three events were received, the queue
    // folder on disk is empty, and a new set-up sees the stored flag f.
    auto sdk = makeSdk();
    for (int i = 0; i < 3; ++i)
        sdk->capture(QStringLiteral("e%1").arg(i));
    sdk->waitUntilStored();
    std::atomic<bool> called{false};
    sdk->reloadFeatureFlags([&called] { called.store(true); });
    sdk->flush();
    QTRY_VERIFY_WITH_TIMEOUT(decideCount() == 1
            && m_standin.state(QStringLiteral("analytics")).value("batches").toArray().size() == 1,
        10000);

    sdk->close();

    QVERIFY(called.load());
    QCOMPARE(receivedEvents().size(), 3);
    // Nothing left for the next set-up to send again.
    QCOMPARE(AnalyticsFileBackedQueue(m_dir->filePath(QStringLiteral("analytics/analytics.queueFolder"))).names(),
        QStringList());
    sdk->setup(config());
    QCOMPARE(sdk->queue()->depth(), 0);
    QVERIFY(sdk->isFeatureEnabled(QStringLiteral("f")));
}

// With config()'s threshold, 19 stored events trigger no batch and the 20th starts the upload.
// Depth falls to 0 only once the upload is acknowledged, so it is polled separately.
void TestAnalyticsFacade::twentiethEventUploads()
{
    auto sdk = makeSdk();
    for (int i = 0; i < 19; ++i)
        sdk->capture(QStringLiteral("e%1").arg(i));
    sdk->waitUntilStored();
    QCOMPARE(sdk->queue()->depth(), 19);
    QCOMPARE(m_standin.state(QStringLiteral("analytics")).value("batches").toArray().size(), 0);
    sdk->capture(QStringLiteral("e19"));
    QTRY_COMPARE_WITH_TIMEOUT(receivedEvents().size(), 20, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sdk->queue()->depth(), 0, 10000);
}

// Four threads each capture 50 events, 200 in total. flushAt 7 makes uploads run while captures
// are still arriving; 200 distinct uuids show no event was lost or sent twice.
void TestAnalyticsFacade::capturesFromManyThreadsArriveOnce()
{
    auto sdk = makeSdk([](AnalyticsConfig& c) { c.flushAt = 7; });
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([&sdk, t] {
            for (int i = 0; i < 50; ++i)
                sdk->capture(QStringLiteral("t%1-%2").arg(t).arg(i), {{"i", i}});
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    sdk->waitUntilStored();
    // Whatever is left below the threshold goes with explicit flushes.
    QTRY_VERIFY_WITH_TIMEOUT((sdk->flush(), receivedEvents().size() == 200), 20000);
    QSet<QString> uuids;
    for (const QJsonValue& event : receivedEvents())
        uuids.insert(event.toObject().value("uuid").toString());
    QCOMPARE(uuids.size(), 200);
}

// Four threads race to set up one object: exactly one wins and the other three each log the
// refusal, hence a count of 3.
void TestAnalyticsFacade::concurrentSetupSetsUpOnce()
{
    AnalyticsLogCapture log;
    AnalyticsSDK sdk{AnalyticsConfig(QString())};
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([&] { sdk.setup(config()); }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    QVERIFY(sdk.isSetUp());
    QCOMPARE(log.count("[Analytics] Setup called despite already being setup!"), 3);
}

// The data directory is a regular file, so creating folders and writing files fail. The client
// must still hand out an id, accept every call, report an empty queue and log both errors.
void TestAnalyticsFacade::unwritableDirectoryIsHarmless()
{
    AnalyticsLogCapture log;
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("file")), "x"));
    auto sdk = makeSdk([this](AnalyticsConfig& c) { c.dataDirectory = m_dir->filePath(QStringLiteral("file")); });
    QVERIFY(!sdk->getDistinctId().isEmpty());
    sdk->capture(QStringLiteral("e"));
    sdk->identify(QStringLiteral("u"));
    sdk->flush();
    sdk->waitUntilStored();
    QCOMPARE(sdk->queue()->depth(), 0);
    QVERIFY(log.count("Could not write file ") >= 1);
    QVERIFY(log.count("Error creating storage directory: ") >= 1);
}

// Each row gives the stored version/build map, the current build, the expected event name and a
// subset of its expected properties.
void TestAnalyticsFacade::installAndUpdate_data()
{
    QTest::addColumn<StringHash>("stored");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("event"); // "" for none
    QTest::addColumn<QJsonObject>("properties");

    // Nothing stored means a first launch, so Application Installed is expected with the current
    // version and build.
    QTest::newRow("first launch") << StringHash() << "42"
                                  << "Application Installed" << QJsonObject{{"version", "1.2"}, {"build", "42"}};
    QTest::newRow("same build") << StringHash{{"AnalyticsVersionKey", "1.2"}, {"AnalyticsBuildKeyV2", "42"}} << "42"
                                << "" << QJsonObject();
    // Stored build 42 differs from current 43, so an update is expected carrying both the previous
    // and the current values.
    QTest::newRow("new build") << StringHash{{"AnalyticsVersionKey", "1.2"}, {"AnalyticsBuildKeyV2", "42"}} << "43"
                               << "Application Updated"
                               << QJsonObject{{"previous_version", "1.2"}, {"previous_build", "42"}, {"version", "1.2"},
                                      {"build", "43"}};
}

// Lifecycle capture is enabled. Calling captureAppInstallLifecycle() twice and then letting the
// launch hook queued by set-up run must still give at most one event. Once an event is sent, the
// store must hold the new build.
void TestAnalyticsFacade::installAndUpdate()
{
    QFETCH(StringHash, stored);
    QFETCH(QString, build);
    QFETCH(QString, event);
    QFETCH(QJsonObject, properties);
    m_versionStore = stored;
    AnalyticsEnvironment::setAppInfo(
        AnalyticsEnvironment::AppInfo{QStringLiteral("Quillo"), QStringLiteral("1.2"), build, QString()});
    auto sdk = makeSdk([](AnalyticsConfig& c) { c.captureApplicationLifecycleEvents = true; });
    sdk->captureAppInstallLifecycle();
    sdk->captureAppInstallLifecycle(); // once per run at most
    QCoreApplication::processEvents(); // the launch hook queued by set-up runs too
    const QList<QJsonObject> events = storedEvents(*sdk);
    QCOMPARE(events.size(), event.isEmpty() ? 0 : 1);
    if (!event.isEmpty()) {
        QCOMPARE(events[0].value("event").toString(), event);
        const QJsonObject all = events[0].value("properties").toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            QCOMPARE(all.value(it.key()), it.value());
        QCOMPARE(m_versionStore.value("AnalyticsBuildKeyV2"), build);
    }
}

// With lifecycle events off, opening is reported but backgrounding is not, and the install check
// adds nothing: two events. The first open is not from background and carries version and build;
// the second is from background and has no version.
void TestAnalyticsFacade::openedAndBackgrounded()
{
    auto sdk = makeSdk(); // lifecycle events off: opening is still reported, backgrounding is not
    sdk->captureAppOpened();
    sdk->captureAppBackgrounded();
    sdk->captureAppOpened();
    sdk->captureAppInstallLifecycle();
    const QList<QJsonObject> events = storedEvents(*sdk);
    QCOMPARE(events.size(), 2);
    const QJsonObject first = events[0].value("properties").toObject();
    QCOMPARE(events[0].value("event").toString(), QStringLiteral("Application Opened"));
    QCOMPARE(first.value("from_background"), QJsonValue(false));
    QCOMPARE(first.value("version").toString(), QStringLiteral("1.2"));
    QCOMPARE(first.value("build").toString(), QStringLiteral("42"));
    const QJsonObject second = events[1].value("properties").toObject();
    QCOMPARE(second.value("from_background"), QJsonValue(true));
    QVERIFY(!second.contains("version"));

    // With lifecycle events on, backgrounding is reported as the last stored event.
    auto withLifecycle = makeSdk([](AnalyticsConfig& c) { c.captureApplicationLifecycleEvents = true; });
    withLifecycle->captureAppBackgrounded();
    QCOMPARE(storedEvents(*withLifecycle).last().value("event").toString(), QStringLiteral("Application Backgrounded"));
}

QTEST_GUILESS_MAIN(TestAnalyticsFacade)
#include "tst_analytics_facade.moc"
