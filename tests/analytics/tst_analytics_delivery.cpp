// The delivery queue against the stand-in service: threshold, batching, answers, back-off,
// network pause, bounded queue. Runs its worker on the test thread.
#include "AnalyticsTestSupport.h"
#include "AnalyticsApi.h"
#include "AnalyticsFileBackedQueue.h"
#include "AnalyticsQueue.h"
#include "AnalyticsStorage.h"
#include "AnalyticsWorker.h"
#include "Reachability.h"
#include "StandinProcess.h"

#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestAnalyticsDelivery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void twentiethEventTriggersUpload();
    void answers_data();
    void answers();
    void backOffGrowsAndResets();
    void oneUploadInFlight();
    void emptyQueueFlushCompletes();
    void unparsableFilesLeaveWithTheirBatch_data();
    void unparsableFilesLeaveWithTheirBatch();
    void vanishedFileDoesNotShiftTheBatch();
    void boundedQueueDropsOldest();
    void batchesAreCappedInOrder();
    void networkPause();
    void unreadableNetworkStateLeavesQueueUnpaused();
    void timerFlushes();
    void timerRunsOnlyWhileEventsWait();
    void nextTickKeepsTheSchedule_data();
    void nextTickKeepsTheSchedule();
    void optedOutSendsNothing();
    void clearEmptiesFolder();
    void fifoStopsNeitherDeliveryNorQuit();
    void stoppingAStuckWorkerKeepsADeadline();

private:
    // adjust edits the config before anything is built. start's first argument is true exactly
    // when no reachability monitor was given.
    void build(const std::function<void(AnalyticsConfig&)>& adjust = {},
        std::shared_ptr<Reachability> reachability = {});
    // The static serial keeps names unique across calls and tests. With a one-letter prefix, the
    // ordering checks can read the number back with mid(1), so "o12" gives 12.
    void addEvents(int count, const QString& prefix = QStringLiteral("e"));
    // Flushes and waits for the upload to finish; returns whether the batch was delivered.
    bool flushAndWait();
    QJsonArray batches() { return m_standin.state(QStringLiteral("analytics")).value("batches").toArray(); }
    QStringList receivedEvents();

    StandinProcess m_standin;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The queue reads this through setClock, so back-off tests move time by assignment instead of
    // sleeping.
    QDateTime m_now;
    std::shared_ptr<AnalyticsWorker> m_worker;
    std::shared_ptr<AnalyticsQueue> m_queue;
};

// The service is started once for all tests. A failure reports its error string.
void TestAnalyticsDelivery::initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

void TestAnalyticsDelivery::init()
{
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"reset", true}}));
    m_dir = std::make_unique<QTemporaryDir>();
    // A fixed UTC instant, so expected pause ends such as m_now.addSecs(5) are exact.
    m_now = QDateTime(QDate(2024, 3, 5), QTime(7, 0), Qt::UTC);
}

void TestAnalyticsDelivery::cleanup()
{
    // The worker is stopped first so no job is still touching the queue or the folder. The folder
    // is deleted last.
    if (m_worker)
        m_worker->stop();
    m_queue.reset();
    m_worker.reset();
    m_dir.reset();
}

void TestAnalyticsDelivery::build(const std::function<void(AnalyticsConfig&)>& adjust,
    std::shared_ptr<Reachability> reachability)
{
    AnalyticsConfig config(QStringLiteral("qlo_test"), m_standin.url().toString());
    config.dataDirectory = m_dir->path();
    if (adjust)
        adjust(config);
    // CallerThread mode runs jobs on the test thread; waitForIdle is what drives them.
    m_worker = std::make_shared<AnalyticsWorker>(AnalyticsWorker::Mode::CallerThread);
    auto storage = std::make_shared<AnalyticsStorage>(config);
    auto api = std::make_shared<AnalyticsApi>(config);
    m_queue = std::make_shared<AnalyticsQueue>(config, storage, api, reachability, m_worker);
    m_queue->setClock([this] { return m_now; });
    // The second argument is true for every queue built here. timerFlushes and
    // timerRunsOnlyWhileEventsWait pass false.
    m_queue->start(!reachability, true);
}

void TestAnalyticsDelivery::addEvents(int count, const QString& prefix)
{
    static int serial = 0;
    for (int i = 0; i < count; ++i) {
        m_queue->add(AnalyticsEvent(prefix + QString::number(serial++), QStringLiteral("user"), {},
            QDateTime::currentDateTimeUtc(), QUuid::createUuid()));
    }
    // Returns only after every add has been processed, so depth and threshold checks see all the
    // events.
    m_worker->waitForIdle();
}

bool TestAnalyticsDelivery::flushAndWait()
{
    // The spy exists before the flush, so a signal emitted while waitForIdle runs the jobs is not
    // missed.
    QSignalSpy finished(m_queue.get(), &AnalyticsQueue::flushFinished);
    m_queue->flush();
    m_worker->waitForIdle();
    // If the signal already came, no wait is needed. Otherwise up to 10 s are allowed, and false
    // is returned if it never comes.
    if (finished.isEmpty() && !finished.wait(10000))
        return false;
    // The first argument of the first emission is the success flag.
    return finished.first().first().toBool();
}

QStringList TestAnalyticsDelivery::receivedEvents()
{
    QStringList names;
    for (const QJsonValue& event : m_standin.state(QStringLiteral("analytics")).value("events").toArray())
        names.append(event.toObject().value("event").toString());
    return names;
}

void TestAnalyticsDelivery::twentiethEventTriggersUpload()
{
    build();
    QSignalSpy finished(m_queue.get(), &AnalyticsQueue::flushFinished);
    // Nineteen events are only stored. The twentieth reaches the threshold and starts an upload
    // with no explicit flush.
    addEvents(19);
    QCOMPARE(m_queue->depth(), 19);
    QCOMPARE(finished.count(), 0);
    addEvents(1);
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QCOMPARE(receivedEvents().size(), 20);
    QCOMPARE(m_queue->depth(), 0);
    // A delivered batch leaves no files behind in the queue folder.
    QCOMPARE(filesIn(m_queue->folder()), QStringList());
}

void TestAnalyticsDelivery::answers_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("logLine");

    // 2xx answers delete the batch. 400 and 413 delete it too, because a refused batch is not
    // retried. 408, 429, 5xx, a redirect and no answer at all keep the files and count one
    // failure.
    QTest::newRow("200") << QJsonObject{{"status", 200}} << true << "[Analytics] Completed!";
    QTest::newRow("204") << QJsonObject{{"status", 204}} << true << "[Analytics] Completed!";
    QTest::newRow("400") << QJsonObject{{"status", 400}} << true << "refused it with status 400";
    QTest::newRow("413") << QJsonObject{{"status", 413}} << true << "refused it with status 413";
    QTest::newRow("408") << QJsonObject{{"status", 408}} << false << "due to 1.0 API failure(s).";
    QTest::newRow("429") << QJsonObject{{"status", 429}} << false << "due to 1.0 API failure(s).";
    QTest::newRow("500") << QJsonObject{{"status", 500}} << false << "due to 1.0 API failure(s).";
    QTest::newRow("503") << QJsonObject{{"status", 503}} << false << "due to 1.0 API failure(s).";
    QTest::newRow("301 redirect") << QJsonObject{{"status", 301}, {"location", "/batch"}} << false
                                  << "due to 1.0 API failure(s).";
    QTest::newRow("no answer") << QJsonObject{{"hang", true}} << false << "due to 1.0 API failure(s).";
}

void TestAnalyticsDelivery::answers()
{
    QFETCH(QJsonObject, answer);
    QFETCH(bool, deleted);
    QFETCH(QString, logLine);
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"batchDefault", answer}}));
    AnalyticsLogCapture log;
    // Only a request that gets no answer waits for the time-out.
    const bool silent = answer.value("hang").toBool();
    // The hanging row gets a 1 s time-out so the test does not sit through 30 s.
    build([silent](AnalyticsConfig& config) { config.requestTimeoutSeconds = silent ? 1.0 : 30.0; });
    addEvents(3);
    QCOMPARE(flushAndWait(), deleted);
    QCOMPARE(m_queue->depth(), deleted ? 0 : 3);
    QCOMPARE(filesIn(m_queue->folder()).size(), deleted ? 0 : 3);
    QVERIFY2(log.count(logLine) >= 1, qPrintable(log.lines().join('\n')));
    // The failure count is a double, matching the "1.0 API failure(s)" log text.
    QCOMPARE(m_queue->retryCount(), deleted ? 0.0 : 1.0);
    if (deleted)
        return;

    // Backing off for 5 s from the moment the answer was handled: refused until then.
    QCOMPARE(m_queue->pausedUntil(), m_now.addSecs(5));
    log.clear();
    const int sent = batches().size();
    // 4999 ms later the 5 s pause has not ended. The flush is refused with the same log line an
    // in-flight upload gives, and no new batch reaches the service.
    m_now = m_now.addMSecs(4999);
    m_queue->flush();
    m_worker->waitForIdle();
    QCOMPARE(log.count("[Analytics] Already flushing"), 1);
    QCOMPARE(batches().size(), sent);
    // Afterwards the same files go again, and a good answer deletes them.
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"batchDefault", QJsonObject{{"status", 200}}}}));
    // Now 1 ms past the pause end, so the flush is allowed.
    m_now = m_now.addMSecs(2);
    QVERIFY(flushAndWait());
    QCOMPARE(m_queue->depth(), 0);
    QCOMPARE(receivedEvents().size(), 3);
}

// The pause is 5 s times the failure count, capped at 30 s: 5, 10, ..., 30, and the seventh
// failure stays at 30.
void TestAnalyticsDelivery::backOffGrowsAndResets()
{
    AnalyticsLogCapture log;
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"batchDefault", QJsonObject{{"status", 500}}}}));
    build();
    addEvents(1);
    QList<qint64> pauses;
    for (int i = 0; i < 7; ++i) {
        QVERIFY(!flushAndWait());
        pauses.append(m_now.secsTo(*m_queue->pausedUntil()));
        // Moving the clock to the pause end makes each next flush allowed exactly when the pause
        // runs out.
        m_now = *m_queue->pausedUntil();
    }
    QCOMPARE(pauses, (QList<qint64>{5, 10, 15, 20, 25, 30, 30}));
    QCOMPARE(log.count("Pausing queue consumption for 5.0 seconds due to 1.0 API failure(s)."), 1);
    QCOMPARE(log.count("Pausing queue consumption for 30.0 seconds due to 7.0 API failure(s)."), 1);

    // A one-off 200 answer for the next batch only. Afterwards the 500 default applies again, and
    // because the success reset the count, the next failure pauses for 5 s.
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"batch", QJsonArray{QJsonObject{{"status", 200}}}}}));
    QVERIFY(flushAndWait());
    QCOMPARE(m_queue->retryCount(), 0.0);
    addEvents(1);
    QVERIFY(!flushAndWait());
    QCOMPARE(m_now.secsTo(*m_queue->pausedUntil()), 5);
}

void TestAnalyticsDelivery::oneUploadInFlight()
{
    AnalyticsLogCapture log;
    build();
    addEvents(2);
    QSignalSpy finished(m_queue.get(), &AnalyticsQueue::flushFinished);
    m_queue->flush();
    m_queue->flush();
    // Both flush requests are handled before any answer arrives, so the second is refused while
    // the first is in flight. Only one batch and one finished signal follow.
    m_worker->waitForIdle(); // both requests have been looked at before any answer came
    QCOMPARE(log.count("[Analytics] Already flushing"), 1);
    QVERIFY(finished.wait(10000));
    QCOMPARE(batches().size(), 1);
    QCOMPARE(finished.count(), 1);
}

void TestAnalyticsDelivery::emptyQueueFlushCompletes()
{
    AnalyticsLogCapture log;
    build();
    // An empty queue reports success with "Completed!" without sending any request.
    QVERIFY(flushAndWait());
    QCOMPARE(log.count("[Analytics] Completed!"), 1);
    QCOMPARE(batches().size(), 0);
    // Not stuck in "flushing": a second flush runs too.
    QVERIFY(flushAndWait());
}

void TestAnalyticsDelivery::unparsableFilesLeaveWithTheirBatch_data()
{
    QTest::addColumn<bool>("withGoodEvent");
    QTest::newRow("only unparsable files") << false;
    QTest::newRow("unparsable files and one event") << true;
}

void TestAnalyticsDelivery::unparsableFilesLeaveWithTheirBatch()
{
    QFETCH(bool, withGoodEvent);
    // Files written before build, so the queue finds them as leftovers when it starts. They are
    // not JSON, a JSON array, and an object that is not a complete event.
    const QString folder = m_dir->filePath(QStringLiteral("analytics/analytics.queueFolder"));
    QVERIFY(writeFile(folder + QStringLiteral("/1.0-0"), "not json"));
    QVERIFY(writeFile(folder + QStringLiteral("/2.0-0"), "[1,2]"));
    QVERIFY(writeFile(folder + QStringLiteral("/3.0-0"), R"({"distinct_id":"d"})"));
    build();
    if (withGoodEvent)
        addEvents(1);
    // Depth counts the unusable files too.
    QCOMPARE(m_queue->depth(), withGoodEvent ? 4 : 3);
    QVERIFY(flushAndWait());
    // The unusable files are deleted with the batch. If they are all there is, no request is sent,
    // yet the flush still succeeds.
    QCOMPARE(batches().size(), withGoodEvent ? 1 : 0);
    QCOMPARE(receivedEvents().size(), withGoodEvent ? 1 : 0);
    QCOMPARE(m_queue->depth(), 0);
    QCOMPARE(filesIn(folder), QStringList());
}

void TestAnalyticsDelivery::vanishedFileDoesNotShiftTheBatch()
{
    build([](AnalyticsConfig& config) { config.maxBatchSize = 2; });
    addEvents(4, QStringLiteral("v"));
    const QStringList names = AnalyticsFileBackedQueue(m_queue->folder()).names();
    // The oldest event file is removed behind the queue's back after it was stored.
    QVERIFY(QFile::remove(m_queue->folder() + QLatin1Char('/') + names[0]));
    QVERIFY(flushAndWait());
    QVERIFY(flushAndWait());
    QVERIFY(flushAndWait());
    const QStringList received = receivedEvents();
    // The three remaining events each arrive exactly once. The missing file neither repeats an
    // event nor drops its neighbour.
    QCOMPARE(received.size(), 3);
    QCOMPARE(QSet<QString>(received.begin(), received.end()).size(), 3);
    QCOMPARE(m_queue->depth(), 0);
}

void TestAnalyticsDelivery::boundedQueueDropsOldest()
{
    AnalyticsLogCapture log;
    build([](AnalyticsConfig& config) {
        // flushAt 100 keeps the threshold from uploading, so only the size limit acts.
        config.maxQueueSize = 5;
        config.flushAt = 100;
    });
    // Stored one by one, the files beyond the maximum go, oldest first ...
    for (int i = 0; i < 8; ++i)
        addEvents(1, QStringLiteral("b"));
    QCOMPARE(m_queue->depth(), 5);
    QCOMPARE(filesIn(m_queue->folder()).size(), 5);
    // Eight adds against a limit of five give three drops, one per add.
    QCOMPARE(log.count("Queue is full, dropped the 1 oldest event(s)"), 3);
    QVERIFY(flushAndWait());
    QStringList received = receivedEvents();
    QCOMPARE(received.size(), 5);
    // Increasing serial numbers show that the oldest were dropped and the order kept.
    for (int i = 1; i < received.size(); ++i)
        QVERIFY(received[i - 1].mid(1).toInt() < received[i].mid(1).toInt());

    // ... and files an earlier run left count too: a queue set up on a folder holding more than
    // the maximum drops the oldest at once.
    const QString folder = m_queue->folder();
    // The folder is empty after the flush. Eight leftovers named 1.0-0 to 8.0-0 are written, then
    // a new queue is built on them.
    for (int i = 1; i <= 8; ++i)
        QVERIFY(writeFile(folder + QStringLiteral("/%1.0-0").arg(i), "{}"));
    log.clear();
    build([](AnalyticsConfig& config) {
        config.maxQueueSize = 5;
        config.flushAt = 100;
    });
    QCOMPARE(m_queue->depth(), 5);
    // The three lowest-numbered files go in a single drop at start, and 4 to 8 stay.
    QCOMPARE(filesIn(folder), (QStringList{"4.0-0", "5.0-0", "6.0-0", "7.0-0", "8.0-0"}));
    QCOMPARE(log.count("Queue is full, dropped the 3 oldest event(s)"), 1);
}

void TestAnalyticsDelivery::batchesAreCappedInOrder()
{
    build([](AnalyticsConfig& config) {
        config.maxBatchSize = 3;
        config.flushAt = 100;
    });
    addEvents(7, QStringLiteral("o"));
    QVERIFY(flushAndWait());
    // The first flush takes only 3 of the 7 events. Three flushes send 3, 3 and 1.
    QCOMPARE(m_queue->depth(), 4);
    QVERIFY(flushAndWait());
    QVERIFY(flushAndWait());
    const QJsonArray sent = batches();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[0].toObject().value("body").toObject().value("batch").toArray().size(), 3);
    QCOMPARE(sent[2].toObject().value("body").toObject().value("batch").toArray().size(), 1);
    const QStringList received = receivedEvents();
    // The order holds across batches as well as within one.
    for (int i = 1; i < received.size(); ++i)
        QVERIFY(received[i - 1].mid(1).toInt() < received[i].mid(1).toInt());
}

void TestAnalyticsDelivery::networkPause()
{
    AnalyticsLogCapture log;
    auto level = std::make_shared<std::optional<Reachability::Level>>(Reachability::Level::disconnected);
    auto monitor = std::make_shared<Reachability>([level] { return *level; }, nullptr, nullptr);
    build({}, monitor);
    // Reading the network state at start runs as a worker job, so the pause is checked after it
    // has run.
    m_worker->waitForIdle();
    QVERIFY(m_queue->isPaused());
    QCOMPARE(log.count("[Analytics] Queue is paused because network is unreachable"), 1);

    // Events are still stored; the threshold's flush is refused while offline.
    addEvents(20);
    QCOMPARE(m_queue->depth(), 20);
    // At least one refusal is expected: the threshold's flush while offline.
    QVERIFY(log.count("[Analytics] Already flushing") >= 1);
    QCOMPARE(batches().size(), 0);

    // Back online: the pause ends and an upload starts at once.
    QSignalSpy finished(m_queue.get(), &AnalyticsQueue::flushFinished);
    // Going online both lifts the pause and starts an upload, with no explicit flush.
    monitor->levelChanged(Reachability::Level::online);
    m_worker->waitForIdle();
    QVERIFY(!m_queue->isPaused());
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QCOMPARE(receivedEvents().size(), 20);
}

void TestAnalyticsDelivery::unreadableNetworkStateLeavesQueueUnpaused()
{
    AnalyticsLogCapture log;
    // A reader that never gets a level makes startNotifier fail. The queue logs it and must not
    // pause for good.
    auto monitor = std::make_shared<Reachability>([] { return std::nullopt; }, nullptr, nullptr);
    build({}, monitor);
    QCOMPARE(log.count("[Analytics] Error: Unable to monitor network reachability"), 1);
    QVERIFY(!m_queue->isPaused());
    addEvents(1);
    QVERIFY(flushAndWait());
}

void TestAnalyticsDelivery::timerFlushes()
{
    AnalyticsConfig config(QStringLiteral("qlo_test"), m_standin.url().toString());
    config.dataDirectory = m_dir->path();
    // A 10 ms interval with the default threshold: one event can only be sent by the timer.
    config.flushIntervalSeconds = 0.01;
    m_worker = std::make_shared<AnalyticsWorker>(AnalyticsWorker::Mode::CallerThread);
    m_queue = std::make_shared<AnalyticsQueue>(config, std::make_shared<AnalyticsStorage>(config),
        std::make_shared<AnalyticsApi>(config), nullptr, m_worker);
    m_queue->start(true, false);
    addEvents(1);
    QTRY_COMPARE_WITH_TIMEOUT(receivedEvents().size(), 1, 10000);
}

void TestAnalyticsDelivery::timerRunsOnlyWhileEventsWait()
{
    // Two events left by an earlier run (no timer then).
    build([](AnalyticsConfig& config) { config.flushAt = 100; });
    addEvents(2, QStringLiteral("old"));
    // Ends the first run. The two events stay on disk for the next queue.
    m_worker->stop();

    AnalyticsConfig config(QStringLiteral("qlo_test"), m_standin.url().toString());
    config.dataDirectory = m_dir->path();
    config.flushIntervalSeconds = 0.02;
    m_worker = std::make_shared<AnalyticsWorker>(AnalyticsWorker::Mode::CallerThread);
    m_queue = std::make_shared<AnalyticsQueue>(config, std::make_shared<AnalyticsStorage>(config),
        std::make_shared<AnalyticsApi>(config), nullptr, m_worker);
    m_queue->start(true, false);
    m_worker->waitForIdle();
    // The new queue found the leftovers at start and armed its timer for them.
    QVERIFY(m_queue->isTimerArmed());
    QTRY_COMPARE_WITH_TIMEOUT(receivedEvents().size(), 2, 10000);
    // Delivered: nothing is set to wake the worker.
    QTRY_VERIFY_WITH_TIMEOUT(!m_queue->isTimerArmed(), 10000);
    QCOMPARE(m_queue->depth(), 0);

    // The next event sets a tick again, and goes with it.
    addEvents(1, QStringLiteral("new"));
    QVERIFY(m_queue->isTimerArmed());
    QTRY_COMPARE_WITH_TIMEOUT(receivedEvents().size(), 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_queue->isTimerArmed(), 10000);

    // Stopped: an event waits for an explicit flush, with no tick set.
    m_queue->stop();
    addEvents(1, QStringLiteral("late"));
    QVERIFY(!m_queue->isTimerArmed());
    QCOMPARE(m_queue->depth(), 1);
}

void TestAnalyticsDelivery::nextTickKeepsTheSchedule_data()
{
    // The result is interval minus elapsed modulo interval. 95000 mod 30000 is 5000, which gives
    // 25000. Exactly on a tick (60000) the result is a full 30000, not 0.
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("expectedMs");
    // Ticks at 30 000, 60 000, ... from the start, whenever the timer is set again.
    QTest::newRow("at the start") << qint64(0) << qint64(30000);
    QTest::newRow("in the first interval") << qint64(12500) << qint64(17500);
    QTest::newRow("just before a tick") << qint64(29999) << qint64(1);
    QTest::newRow("on a tick") << qint64(60000) << qint64(30000);
    QTest::newRow("intervals later") << qint64(95000) << qint64(25000);
}

void TestAnalyticsDelivery::nextTickKeepsTheSchedule()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, expectedMs);
    QCOMPARE(AnalyticsQueue::msUntilNextTick(elapsedMs, 30000), expectedMs);
}

void TestAnalyticsDelivery::optedOutSendsNothing()
{
    AnalyticsLogCapture log;
    build();
    // The opt-out check is a function, so it applies to every later flush without rebuilding.
    m_queue->setOptedOut([] { return true; });
    addEvents(20);
    m_queue->flush();
    m_worker->waitForIdle();
    // Both the threshold's flush and the explicit one are refused, and all 20 events stay stored.
    QCOMPARE(log.count("[Analytics] Already flushing"), 2); // the threshold's flush and ours
    QCOMPARE(m_queue->depth(), 20);
    QCOMPARE(batches().size(), 0);
}

void TestAnalyticsDelivery::clearEmptiesFolder()
{
    build([](AnalyticsConfig& config) { config.flushAt = 100; });
    addEvents(3);
    m_queue->clear();
    m_worker->waitForIdle();
    QCOMPARE(m_queue->depth(), 0);
    // clear removes the files but keeps the folder itself.
    QVERIFY(QFileInfo(m_queue->folder()).isDir());
    QCOMPARE(filesIn(m_queue->folder()), QStringList());
}

void TestAnalyticsDelivery::fifoStopsNeitherDeliveryNorQuit()
{
    // The worker on its own thread, as in the application.
    AnalyticsConfig config(QStringLiteral("qlo_test"), m_standin.url().toString());
    config.dataDirectory = m_dir->path();
    config.flushAt = 100;
    auto worker = std::make_shared<AnalyticsWorker>();
    auto queue = std::make_shared<AnalyticsQueue>(config, std::make_shared<AnalyticsStorage>(config),
        std::make_shared<AnalyticsApi>(config, worker->context()), nullptr, worker);
    queue->start(true, true);
    for (int i = 0; i < 3; ++i)
        queue->add(AnalyticsEvent(QStringLiteral("f%1").arg(i), QStringLiteral("user"), {},
            QDateTime::currentDateTimeUtc(), QUuid::createUuid()));
    worker->waitForIdle();
    // A FIFO where the oldest event was: opening it to read would wait for a writer for ever.
    const QString fifo = queue->folder() + QLatin1Char('/') + AnalyticsFileBackedQueue(queue->folder()).names().first();
    QVERIFY(QFile::remove(fifo));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // On failure: free a blocked reader first, then end the worker before the queue goes.
    const auto stopWorker = qScopeGuard([&] { worker->stop(); });
    const auto releaseReader = qScopeGuard([&] {
        // A non-blocking open for writing fails when no reader has the pipe open. The fd check
        // covers that case, and the open releases a reader blocked in its own open.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });

    QSignalSpy finished(queue.get(), &AnalyticsQueue::flushFinished);
    queue->flush();
    QVERIFY2(finished.wait(5000), "the upload never finished");
    QCOMPARE(finished.first().first().toBool(), true);
    // The FIFO's event is skipped and the other two are delivered. Depth 0 shows the FIFO entry
    // itself was removed.
    QCOMPARE(receivedEvents(), (QStringList{"f1", "f2"}));
    QCOMPARE(queue->depth(), 0);
    QElapsedTimer quitting;
    quitting.start();
    // stop returns true once the thread has ended, well within the second allowed.
    QVERIFY(worker->stop());
    QVERIFY(quitting.elapsed() < 1000);
}

void TestAnalyticsDelivery::stoppingAStuckWorkerKeepsADeadline()
{
    auto worker = std::make_unique<AnalyticsWorker>();
    auto entered = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    QPointer<QThread> thread;
    // The job signals that it is running and then blocks until released, so the worker is busy
    // when stop is called.
    QVERIFY(worker->post([entered, release, &thread] {
        thread = QThread::currentThread();
        entered->release();
        release->acquire();
    }));
    // Ensures the job is running before stop is tried.
    entered->acquire();
    QElapsedTimer stopping;
    stopping.start();
    // With the job still blocked, stop gives up at its 200 ms deadline and returns false.
    QVERIFY(!worker->stop(std::chrono::milliseconds(200)));
    QVERIFY(stopping.elapsed() < 2000);
    // A stopped worker refuses new jobs.
    QVERIFY(!worker->post([] {}));
    worker.reset(); // neither waits nor aborts while the job still runs
    // The job holds its own copies of the semaphores, so releasing here is still valid after the
    // worker is gone, and it lets the job finish.
    release->release();
}

QTEST_GUILESS_MAIN(TestAnalyticsDelivery)
#include "tst_analytics_delivery.moc"
