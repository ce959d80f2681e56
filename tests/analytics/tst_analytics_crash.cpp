// Events survive a crash: captured, killed before (or during) the upload, started again, and
// then uploaded once and only once.
#include "StandinProcess.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class TestAnalyticsCrash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void survivesKill_data();
    void survivesKill();

private:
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

    for (int run = 0; run < 2; ++run) {
        QProcess next;
        next.start(QStringLiteral(ANALYTICS_CRASH_HELPER), common + QStringList{QStringLiteral("deliver")});
        QVERIFY(next.waitForFinished(20000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(next.readAllStandardOutput().trimmed(), QByteArray("delivered"));
    }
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

QTEST_GUILESS_MAIN(TestAnalyticsCrash)
#include "tst_analytics_crash.moc"
