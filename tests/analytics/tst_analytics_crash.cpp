// Events survive a crash: an event whose capture returned is uploaded after the process is
// killed, whatever it was doing then (capturing, uploading, waiting for an answer), at least
// once, and a repeat carries the same uuid.
#include "StandinProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class TestAnalyticsCrash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void survivesKill_data();
    void survivesKill();
    void killedAtRandomMomentsLosesNothing();

private:
    // Runs the helper until everything stored is uploaded.
    bool deliver(const QStringList& common);
    QJsonObject analyticsState() { return m_standin.state(QStringLiteral("analytics")); }
    StandinProcess m_standin;
};

void TestAnalyticsCrash::initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

void TestAnalyticsCrash::survivesKill_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("killed before the upload") << "capture";
    QTest::newRow("killed while the upload waits for an answer") << "upload";
}

void TestAnalyticsCrash::survivesKill()
{
    QFETCH(QString, mode);
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"reset", true}}));
    // The killed process's upload never gets an answer.
    if (mode == QLatin1String("upload"))
        QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"batch", QJsonArray{QJsonObject{{"hang", true}}}}}));
    QTemporaryDir dir;
    const QStringList common{dir.path(), m_standin.url().toString()};

    QProcess doomed;
    doomed.start(QStringLiteral(ANALYTICS_CRASH_HELPER), common + QStringList{mode, QStringLiteral("5")});
    QVERIFY(doomed.waitForStarted());
    QVERIFY(doomed.waitForReadyRead(10000));
    QCOMPARE(doomed.readLine().trimmed(), QByteArray("stored"));
    if (mode == QLatin1String("upload"))
        QTRY_COMPARE_WITH_TIMEOUT(analyticsState().value("batches").toArray().size(), 1, 10000);
    doomed.kill();
    QVERIFY(doomed.waitForFinished());
    QCOMPARE(analyticsState().value("events").toArray().size(), 0);

    for (int run = 0; run < 2; ++run)
        QVERIFY(deliver(common));
    const QJsonArray events = analyticsState().value("events").toArray();
    QCOMPARE(events.size(), 5);
    QSet<QString> uuids;
    QSet<QString> names;
    for (const QJsonValue& event : events) {
        uuids.insert(event.toObject().value("uuid").toString());
        names.insert(event.toObject().value("event").toString());
    }
    QCOMPARE(uuids.size(), 5);
    QCOMPARE(names, (QSet<QString>{"crash-0", "crash-1", "crash-2", "crash-3", "crash-4"}));
}

bool TestAnalyticsCrash::deliver(const QStringList& common)
{
    QProcess next;
    next.start(QStringLiteral(ANALYTICS_CRASH_HELPER), common + QStringList{QStringLiteral("deliver")});
    return next.waitForFinished(20000) && next.exitCode() == 0
        && next.readAllStandardOutput().trimmed() == QByteArray("delivered");
}

void TestAnalyticsCrash::killedAtRandomMomentsLosesNothing()
{
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"reset", true}}));
    QTemporaryDir dir;
    const QStringList common{dir.path(), m_standin.url().toString()};
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);
    // How the service answers a run's uploads: at once, slowly, after the client gave up (having
    // stored the batch all the same), or with an error.
    const QList<QJsonObject> answers{QJsonObject{{"status", 200}}, QJsonObject{{"status", 200}, {"delayMs", 150}},
        QJsonObject{{"status", 200}, {"delayMs", 700}}, QJsonObject{{"status", 503}}};

    QSet<QString> captured;
    constexpr int kRuns = 16;
    for (int run = 0; run < kRuns; ++run) {
        QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"batchDefault", answers[run % answers.size()]}}));
        QProcess doomed;
        doomed.start(QStringLiteral(ANALYTICS_CRASH_HELPER),
            common + QStringList{QStringLiteral("storm"), QString::number(run), QStringLiteral("50")});
        QVERIFY(doomed.waitForStarted());
        // Every other run dies right after a capture returned, the others at a random time:
        // before set-up, amid the captures, or while uploads wait for their answers.
        QByteArray seen;
        if (run % 2 == 0) {
            const QByteArray last = "captured storm-" + QByteArray::number(run) + '-'
                + QByteArray::number(random.bounded(50));
            while (!seen.contains(last + '\n') && doomed.waitForReadyRead(5000))
                seen += doomed.readAllStandardOutput();
        } else {
            const int lifeMs = int(random.bounded(200));
            QElapsedTimer alive;
            alive.start();
            while (alive.elapsed() < lifeMs)
                doomed.waitForReadyRead(int(std::max<qint64>(1, lifeMs - alive.elapsed())));
        }
        doomed.kill();
        QVERIFY(doomed.waitForFinished());
        seen += doomed.readAllStandardOutput();
        for (const QByteArray& line : seen.split('\n')) {
            if (line.startsWith("captured "))
                captured.insert(QString::fromUtf8(line.mid(9)));
        }
    }
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"batchDefault", QJsonObject{{"status", 200}}}}));
    QVERIFY(deliver(common));

    QHash<QString, QSet<QString>> uuidsByName;
    const QJsonArray received = analyticsState().value("events").toArray();
    for (const QJsonValue& event : received)
        uuidsByName[event.toObject().value("event").toString()].insert(event.toObject().value("uuid").toString());
    QStringList lost;
    for (const QString& name : std::as_const(captured)) {
        if (!uuidsByName.contains(name))
            lost.append(name);
    }
    qInfo("%lld events captured, %lld received, %lld of them distinct", qint64(captured.size()),
        qint64(received.size()), qint64(uuidsByName.size()));
    QVERIFY(captured.size() >= kRuns);
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost: ") + lost.join(QLatin1Char(' '))));
    // A batch sent again carries the same events: one uuid per event, however often it came.
    for (auto it = uuidsByName.begin(); it != uuidsByName.end(); ++it)
        QVERIFY2(it.value().size() == 1, qPrintable(it.key()));
}

QTEST_GUILESS_MAIN(TestAnalyticsCrash)
#include "tst_analytics_crash.moc"
