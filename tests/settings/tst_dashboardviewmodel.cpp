/*
 * Checks DashboardViewModel against private defaults and a clock the test sets: what a model shows
 * when loaded, what recordTranscription writes, and how several models share the stored values.
 * weekRule drives week changes, restarts and the year's turn through a table giving the stored
 * state, the state shown on load, and the state saved after one dictation of 7 words. The other
 * tests cover the first run's defaults, the cap on completed tasks, the rewrite of a zero streak,
 * and that each recording builds on the stored values rather than on what a model loaded.
 */
#include "TemporaryDefaults.h"
#include "DashboardViewModel.h"

#include <QTest>

// The weekly streak: a change of week keeps it going when the ending week had more than two
// dictations, two whole weeks without one restart it; the turn of the year is a change of week.
class TestDashboardViewModel : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults{TemporaryDefaults::Scope::Private};
    // Read through the clock lambda at each call, so changing it after model() moves the model's
    // now.
    QDateTime m_now;

    std::unique_ptr<DashboardViewModel> model(Qt::DayOfWeek firstDay = Qt::Monday)
    {
        return std::make_unique<DashboardViewModel>(
            *m_defaults, [this] { return m_now; }, firstDay);
    }
    // 10:00 unless an hour is given; rows near midnight pass 23 or 1.
    static QDateTime at(int y, int m, int d, int h = 10) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }

private slots:
    // Each test starts with empty defaults.
    void init() { m_defaults.renew(); }

    void weekRule_data()
    {
        QTest::addColumn<Qt::DayOfWeek>("firstDay");
        QTest::addColumn<QDateTime>("last");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("storedCount");
        QTest::addColumn<int>("storedStreak");
        QTest::addColumn<int>("shownStreak"); // what a model loaded now shows
        QTest::addColumn<int>("shownCount");
        QTest::addColumn<int>("savedStreak"); // after one dictation now
        QTest::addColumn<int>("savedCount");

        // Same week: loading changes nothing; one dictation counts 2 up to 3 and leaves the streak
        // at 4.
        QTest::newRow("same week") << Qt::Monday << at(2026, 3, 2) << at(2026, 3, 4) << 2 << 4 << 4 << 2 << 4 << 3;
        // The ending week had 3, more than two: loading already shows streak 5 and count 0, and
        // the dictation keeps them.
        QTest::newRow("next week after 3")
            << Qt::Monday << at(2026, 2, 27) << at(2026, 3, 2) << 3 << 4 << 5 << 0 << 5 << 0;
        // The new week's first dictation is still judged with the ending week: 2 + 1 keeps the streak.
        QTest::newRow("next week after 2")
            << Qt::Monday << at(2026, 2, 27) << at(2026, 3, 2) << 2 << 4 << 1 << 0 << 5 << 0;
        // 1 + 1 is not more than two, so the streak restarts at 1.
        QTest::newRow("next week after 1")
            << Qt::Monday << at(2026, 2, 27) << at(2026, 3, 2) << 1 << 4 << 1 << 0 << 1 << 0;
        // Weeks from Monday put Saturday and Sunday in one week, so the count goes from 3 to 4;
        // weeks from Sunday make Sunday a new week, so the streak grows to 3.
        QTest::newRow("Saturday to Sunday, weeks from Monday")
            << Qt::Monday << at(2026, 2, 28, 23) << at(2026, 3, 1, 1) << 3 << 2 << 2 << 3 << 2 << 4;
        QTest::newRow("Saturday to Sunday, weeks from Sunday")
            << Qt::Sunday << at(2026, 2, 28, 23) << at(2026, 3, 1, 1) << 3 << 2 << 3 << 0 << 3 << 0;
        QTest::newRow("Sunday to Monday, weeks from Monday")
            << Qt::Monday << at(2026, 3, 1, 23) << at(2026, 3, 2, 1) << 3 << 2 << 3 << 0 << 3 << 0;
        QTest::newRow("Sunday to Monday, weeks from Sunday")
            << Qt::Sunday << at(2026, 3, 1, 23) << at(2026, 3, 2, 1) << 3 << 2 << 2 << 3 << 2 << 4;
        // Week 52 to week 1: the week number falls, the week still changes.
        QTest::newRow("turn of the year, Monday weeks")
            << Qt::Monday << at(2025, 12, 27) << at(2026, 1, 2) << 3 << 6 << 7 << 0 << 7 << 0;
        QTest::newRow("turn of the year, Sunday weeks")
            << Qt::Sunday << at(2026, 12, 31) << at(2027, 1, 3) << 5 << 2 << 3 << 0 << 3 << 0;
        QTest::newRow("new year's day in the same week")
            << Qt::Monday << at(2025, 12, 30) << at(2026, 1, 1) << 1 << 3 << 3 << 1 << 3 << 2;
        // 13 days apart keeps the streak going; 14 days restarts it.
        QTest::newRow("13 days: no restart")
            << Qt::Monday << at(2026, 2, 17) << at(2026, 3, 2) << 3 << 4 << 5 << 0 << 5 << 0;
        QTest::newRow("14 days: restart")
            << Qt::Monday << at(2026, 2, 16) << at(2026, 3, 2) << 5 << 4 << 1 << 0 << 1 << 0;
        QTest::newRow("a year later") << Qt::Monday << at(2025, 3, 2) << at(2026, 3, 2) << 9 << 9 << 1 << 0 << 1 << 0;
        // A last date after now counts as the same week: the count goes from 3 to 4 and the streak
        // stays.
        QTest::newRow("clock set back") << Qt::Monday << at(2026, 3, 10) << at(2026, 3, 2) << 3 << 4 << 4 << 3 << 4
                                        << 4;
    }

    void weekRule()
    {
        QFETCH(Qt::DayOfWeek, firstDay);
        QFETCH(QDateTime, last);
        QFETCH(QDateTime, now);
        QFETCH(int, storedCount);
        QFETCH(int, storedStreak);
        QFETCH(int, shownStreak);
        QFETCH(int, shownCount);
        QFETCH(int, savedStreak);
        QFETCH(int, savedCount);

        m_defaults->setDate("lastTranscriptionDate", last);
        m_defaults->setInt("currentWeekTranscriptions", storedCount);
        m_defaults->setInt("weeklyStreak", storedStreak);
        m_defaults->setInt("totalWordsDictated", 100);
        m_now = now;

        auto shown = model(firstDay);
        QCOMPARE(shown->stats().weeklyStreak, shownStreak);
        QCOMPARE(shown->stats().currentWeekTranscriptions, shownCount);
        // Loading shows adjusted values but writes neither the streak nor the date.
        QCOMPARE(m_defaults->intValue("weeklyStreak"), storedStreak); // loading saves nothing
        QCOMPARE(m_defaults->dateValue("lastTranscriptionDate"), last);

        shown->recordTranscription(7);
        QCOMPARE(m_defaults->intValue("weeklyStreak"), savedStreak);
        QCOMPARE(m_defaults->intValue("currentWeekTranscriptions"), savedCount);
        // 100 stored plus the 7 recorded words.
        QCOMPARE(m_defaults->intValue("totalWordsDictated"), 107);
        QCOMPARE(m_defaults->dateValue("lastTranscriptionDate"), now);
        QCOMPARE(shown->stats().weeklyStreak, savedStreak);
    }

    void firstRunAndStoredValues()
    {
        m_now = at(2026, 3, 4);
        auto first = model();
        QCOMPARE(m_defaults->intValue("weeklyStreak"), 1); // the only value written at creation
        QVERIFY(!m_defaults->contains("totalWordsDictated"));
        const DashboardStats initial;
        QCOMPARE(first->stats(), initial);

        first->recordTranscription(12);
        QCOMPARE(first->stats().totalWordsDictated, 12);
        // Each recording adds one completed task.
        QCOMPARE(first->stats().completedTasks, 1);
        QCOMPARE(first->stats().currentWeekTranscriptions, 1);
        QCOMPARE(first->stats().weeklyStreak, 1);
        QCOMPARE(m_defaults->intValue("transcriptionCount"), 1);

        m_defaults->setInt("transcriptionCount", 9);
        m_defaults->setInt("weeklyStreak", -3);
        auto capped = model();
        // A stored count of 9 shows as 5, and recording with it stores 5, not 10.
        QCOMPARE(capped->stats().completedTasks, 5);
        QCOMPARE(capped->stats().weeklyStreak, 1);
        QCOMPARE(m_defaults->intValue("weeklyStreak"), -3); // only 0 (or absent) is rewritten
        capped->recordTranscription(1);
        QCOMPARE(m_defaults->intValue("transcriptionCount"), 5);

        m_defaults->setInt("weeklyStreak", 0);
        model();
        QCOMPARE(m_defaults->intValue("weeklyStreak"), 1);
    }

    void modelsMadeEarlierDoNotUndoEachOther()
    {
        m_now = at(2026, 3, 4);
        auto dashboard = model(); // loaded before both dictations
        auto a = model();
        auto b = model();
        a->recordTranscription(3);
        b->recordTranscription(4);
        dashboard->recordTranscription(5);
        // Each recording adds to the stored totals, not to what its model loaded: 3 + 4 + 5 gives
        // 12 words and 3 dictations, though every model loaded 0.
        QCOMPARE(m_defaults->intValue("totalWordsDictated"), 12);
        QCOMPARE(m_defaults->intValue("currentWeekTranscriptions"), 3);
        QCOMPARE(m_defaults->intValue("transcriptionCount"), 3);
    }
};

QTEST_GUILESS_MAIN(TestDashboardViewModel)
#include "tst_dashboardviewmodel.moc"
