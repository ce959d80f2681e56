// The feature-flag cache: answers replacing or merging the stored flags, queries, payloads,
// and loads against the stand-in's /decide.
#include "AnalyticsTestSupport.h"
#include "AnalyticsApi.h"
#include "AnalyticsFeatureFlags.h"
#include "AnalyticsStorage.h"
#include "AnalyticsWorker.h"
#include "StandinProcess.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

// Each test gets a fresh temporary data folder, storage, caller-thread worker and feature-flag
// cache from init, so flags stored by one test never reach the next.
class TestAnalyticsFlags : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void queries();
    void payloads_data();
    void payloads();
    void oneRequestAtATime();
    void garbageAnswerKeepsCache();

private:
    // Builds a configuration that points at the URL of the process held in m_standin and at the
    // current temporary folder; it reads m_dir, so it only works between init and cleanup.
    AnalyticsConfig config() const
    {
        AnalyticsConfig config(QStringLiteral("qlo_test"), m_standin.url().toString());
        config.dataDirectory = m_dir->path();
        return config;
    }
    // Writes flags and payloads straight into storage, without going through
    // processDecideResponse, to set the cache's prior state; leaving out payloads stores an empty
    // object.
    void store(const QJsonObject& flags, const QJsonObject& payloads = {});

    StandinProcess m_standin;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<AnalyticsStorage> m_storage;
    std::shared_ptr<AnalyticsWorker> m_worker;
    std::shared_ptr<AnalyticsFeatureFlags> m_flags;
    // Counts calls of the announcer installed in init, and is reset to zero there, so each test
    // counts only its own announcements.
    int m_announced = 0;
};

// Started once for the whole run; each test clears its analytics state in init instead of
// restarting it.
void TestAnalyticsFlags::initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

void TestAnalyticsFlags::init()
{
    // Clearing the process's analytics state before each test keeps the decide requests counted in
    // oneRequestAtATime limited to that test's own requests.
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"reset", true}}));
    m_dir = std::make_unique<QTemporaryDir>();
    m_storage = std::make_shared<AnalyticsStorage>(config());
    m_worker = std::make_shared<AnalyticsWorker>(AnalyticsWorker::Mode::CallerThread);
    // The cache shares the storage and worker with the test rather than owning them alone, so
    // store can write through m_storage and the tests can read back what the cache wrote.
    m_flags = std::make_shared<AnalyticsFeatureFlags>(m_storage, std::make_shared<AnalyticsApi>(config()), m_worker);
    m_announced = 0;
    m_flags->setAnnouncer([this] { ++m_announced; });
}

void TestAnalyticsFlags::cleanup()
{
    // The worker is stopped first, and the objects are released from the cache down to the folder,
    // so no pending work still holds a released object or a deleted folder.
    m_worker->stop();
    m_flags.reset();
    m_worker.reset();
    m_storage.reset();
    // The temporary directory goes last because its destructor removes the folder that every
    // storage object above pointed at.
    m_dir.reset();
}

void TestAnalyticsFlags::store(const QJsonObject& flags, const QJsonObject& payloads)
{
    m_storage->setJson(StorageKey::enabledFeatureFlags, flags);
    m_storage->setJson(StorageKey::enabledFeatureFlagPayloads, payloads);
}

// Each row gives a decide answer, the flags expected afterwards starting from stored {a: true,
// old: true}, and whether the format error is logged; every bad-format row leaves the stored flags
// unchanged.
void TestAnalyticsFlags::answers_data()
{
    QTest::addColumn<QJsonValue>("answer"); // undefined: no answer at all
    QTest::addColumn<QJsonObject>("flagsAfter");
    QTest::addColumn<bool>("formatError");

    const QJsonObject fresh{{"featureFlags", QJsonObject{{"a", false}}}, {"featureFlagPayloads", QJsonObject{}}};
    QTest::newRow("replace") << QJsonValue(fresh) << QJsonObject{{"a", false}} << false;
    // With errorsWhileComputingFlags true the answer is merged: the fresh a:false overwrites a
    // while old survives, giving {a: false, old: true}.
    QJsonObject merge = fresh;
    merge.insert("errorsWhileComputingFlags", true);
    QTest::newRow("merge on errors") << QJsonValue(merge) << QJsonObject{{"a", false}, {"old", true}} << false;
    // Only a Bool true merges; the string "yes" counts as no errors, so this answer replaces the
    // stored flags like the first row.
    QJsonObject notBool = fresh;
    notBool.insert("errorsWhileComputingFlags", "yes");
    QTest::newRow("errors flag not a Bool replaces") << QJsonValue(notBool) << QJsonObject{{"a", false}} << false;
    // featureFlags present but featureFlagPayloads absent is a bad format: the stored flags stay
    // and the error is logged once.
    QTest::newRow("payloads missing") << QJsonValue(QJsonObject{{"featureFlags", QJsonObject{{"a", false}}}})
                                      << QJsonObject{{"a", true}, {"old", true}} << true;
    QTest::newRow("flags of the wrong type")
        << QJsonValue(QJsonObject{{"featureFlags", QJsonArray{"a"}}, {"featureFlagPayloads", QJsonObject{}}})
        << QJsonObject{{"a", true}, {"old", true}} << true;
    // An undefined value is turned into std::nullopt below, the case of a request that gave no
    // JSON object.
    QTest::newRow("no answer") << QJsonValue(QJsonValue::Undefined) << QJsonObject{{"a", true}, {"old", true}} << true;
}

void TestAnalyticsFlags::answers()
{
    QFETCH(QJsonValue, answer);
    QFETCH(QJsonObject, flagsAfter);
    QFETCH(bool, formatError);
    AnalyticsLogCapture log;
    store({{"a", true}, {"old", true}});
    bool called = false;
    // Only the undefined value of the no-answer row becomes std::nullopt; every other row passes
    // its object, including the wrongly typed one.
    m_flags->processDecideResponse(answer.isObject() ? std::optional(answer.toObject()) : std::nullopt,
        [&] { called = true; });
    QCOMPARE(m_flags->getFeatureFlags(), flagsAfter);
    QCOMPARE(log.count("[Analytics] Error: Decide response missing correct featureFlags format"), formatError ? 1 : 0);
    // Announced and called back after good and bad answers alike.
    QVERIFY(called);
    QCOMPARE(m_announced, 1);
    // What is stored is what a later launch reads.
    QCOMPARE(AnalyticsStorage(config()).getJson(StorageKey::enabledFeatureFlags), QJsonValue(flagsAfter));
}

// With nothing stored, getFeatureFlags gives none and every query is false; once stored,
// isFeatureEnabled is false only for a Bool false and for a missing key, while a string, null or
// number all count as enabled.
void TestAnalyticsFlags::queries()
{
    QVERIFY(!m_flags->getFeatureFlags());
    QVERIFY(!m_flags->isFeatureEnabled("a"));
    store({{"a", true}, {"b", "variant"}, {"c", false}, {"d", QJsonValue::Null}, {"e", 3}});
    QVERIFY(m_flags->isFeatureEnabled("a"));
    QVERIFY(m_flags->isFeatureEnabled("b"));
    QVERIFY(!m_flags->isFeatureEnabled("c"));
    QVERIFY(m_flags->isFeatureEnabled("d"));
    QVERIFY(m_flags->isFeatureEnabled("e"));
    QVERIFY(!m_flags->isFeatureEnabled("missing"));
    // getFeatureFlag returns the stored value itself, so a variant name comes back as its string.
    QCOMPARE(m_flags->getFeatureFlag("b"), QJsonValue("variant"));
    QVERIFY(!m_flags->getFeatureFlag("missing"));
}

// A stored string is parsed as JSON when it can be, so "3" becomes the number 3; text that is not
// JSON comes back as the same string with one logged line; a non-string value is returned
// unchanged and logs nothing.
void TestAnalyticsFlags::payloads_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QJsonValue>("expected");
    QTest::addColumn<bool>("logged");
    QTest::newRow("JSON object text") << QJsonValue(R"({"x":1})") << QJsonValue(QJsonObject{{"x", 1}}) << false;
    QTest::newRow("JSON number text") << QJsonValue("3") << QJsonValue(3) << false;
    QTest::newRow("plain text") << QJsonValue("plain words") << QJsonValue("plain words") << true;
    QTest::newRow("not text") << QJsonValue(5) << QJsonValue(5) << false;
}

void TestAnalyticsFlags::payloads()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QJsonValue, expected);
    QFETCH(bool, logged);
    AnalyticsLogCapture log;
    store({{"k", true}}, {{"k", stored}});
    QCOMPARE(m_flags->getFeatureFlagPayload("k"), expected);
    QCOMPARE(log.count("Error parsing the object "), logged ? 1 : 0);
    // A key with no stored payload gives none.
    QVERIFY(!m_flags->getFeatureFlagPayload("missing"));
}

// The decide default makes every request answer {f: true}. The second load starts while the first
// is still running and is dropped, so its callback never runs; a third load after the first has
// finished is sent, so exactly two decide requests reach the process.
void TestAnalyticsFlags::oneRequestAtATime()
{
    QVERIFY(m_standin.control(QStringLiteral("analytics"),
        {{"decideDefault",
            QJsonObject{{"json",
                QJsonObject{{"featureFlags", QJsonObject{{"f", true}}}, {"featureFlagPayloads", QJsonObject{}}}}}}}));
    int first = 0, second = 0, third = 0;
    m_flags->loadFeatureFlags("u", "anon", {}, [&] { ++first; });
    m_flags->loadFeatureFlags("u", "anon", {}, [&] { ++second; });
    QTRY_COMPARE_WITH_TIMEOUT(first, 1, 10000);
    // isLoading is already false once the first callback has run, so a load started from here is
    // accepted.
    QVERIFY(!m_flags->isLoading());
    QVERIFY(m_flags->isFeatureEnabled("f"));

    m_flags->loadFeatureFlags("u", "anon", {}, [&] { ++third; });
    QTRY_COMPARE_WITH_TIMEOUT(third, 1, 10000);
    QCOMPARE(second, 0);
    QCOMPARE(m_standin.state(QStringLiteral("analytics")).value("decide").toArray().size(), 2);
}

// Two decide answers are queued, a body that is not JSON and then a 500 status, and each is used
// by one load. Both are handled like a bad-format answer: the error is logged, the announcer and
// callback run, and the stored flags stay.
void TestAnalyticsFlags::garbageAnswerKeepsCache()
{
    AnalyticsLogCapture log;
    store({{"keep", true}});
    QVERIFY(m_standin.control(QStringLiteral("analytics"),
        {{"decide", QJsonArray{QJsonObject{{"body", "}{ not json"}}, QJsonObject{{"status", 500}}}}}));
    // Each callback is awaited before the next load, because a load started while one is running
    // is dropped, as oneRequestAtATime shows.
    for (int i = 0; i < 2; ++i) {
        bool called = false;
        m_flags->loadFeatureFlags("u", "anon", {}, [&] { called = true; });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
    }
    QCOMPARE(m_flags->getFeatureFlags(), (QJsonObject{{"keep", true}}));
    QCOMPARE(log.count("[Analytics] Error: Decide response missing correct featureFlags format"), 2);
    QCOMPARE(m_announced, 2);
}

QTEST_GUILESS_MAIN(TestAnalyticsFlags)
#include "tst_analytics_flags.moc"
