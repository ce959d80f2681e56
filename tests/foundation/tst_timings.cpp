#include "Timings.h"

#include <QSet>
#include <QTest>

#include <array>
#include <bit>

namespace {

// Timings holds ints only: its fields in order, to see which one an override set.
using Fields = std::array<int, sizeof(Timings) / sizeof(int)>;
Fields fieldsOf(const Timings& timings) { return std::bit_cast<Fields>(timings); }

} // namespace

class TestTimings : public QObject {
    Q_OBJECT
private slots:
    // Each name sets its own field and nothing else, and every field has a name.
    void everyFieldByItsName()
    {
        const QStringList names = Timings::names();
        QCOMPARE(names.size(), int(Fields().size()));
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        const Fields defaults = fieldsOf(Timings());
        QSet<qsizetype> set;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const int value = 7000001 + int(i); // no default is this
            Timings timings;
            QCOMPARE(timings.applyOverrides(QStringLiteral(" %1 = %2 ").arg(names[i]).arg(value)), QStringList());
            const Fields after = fieldsOf(timings);
            QList<qsizetype> changed;
            for (qsizetype f = 0; f < qsizetype(after.size()); ++f)
                if (after[size_t(f)] != defaults[size_t(f)])
                    changed << f;
            QVERIFY2(changed.size() == 1, qPrintable(names[i]));
            QCOMPARE(after[size_t(changed.first())], value);
            set << changed.first();
        }
        QCOMPARE(set.size(), names.size());

        // Several at once, and by the names the code uses.
        Timings timings;
        QCOMPARE(timings.applyOverrides("fixRequestTimeoutMs=2000,practiceListeningCardMs=0,onboardingDelayMs=9"),
            QStringList());
        QCOMPARE(timings.fixRequestTimeoutMs, 2000);
        QCOMPARE(timings.practiceListeningCardMs, 0);
        QCOMPARE(timings.onboardingDelayMs, 9);
    }

    // What cannot be applied is refused (and logged) item by item; the rest applies.
    void refusedItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("unknown name") << "noSuchTimingMs=100";
        QTest::newRow("a name in another case") << "fixrequesttimeoutms=100";
        QTest::newRow("negative") << "fixRequestTimeoutMs=-1";
        QTest::newRow("not a number") << "fixRequestTimeoutMs=fast";
        QTest::newRow("a unit") << "fixRequestTimeoutMs=2s";
        QTest::newRow("no value") << "fixRequestTimeoutMs";
        QTest::newRow("empty value") << "fixRequestTimeoutMs=";
        QTest::newRow("no name") << "=100";
    }
    void refusedItems()
    {
        QFETCH(QString, item);
        Timings timings;
        const int fix = timings.fixRequestTimeoutMs;
        QTest::ignoreMessage(QtWarningMsg, qPrintable("QUILLO_TIMINGS: ignoring " + item));
        QCOMPARE(timings.applyOverrides(item + ",noticeMs=123"), QStringList{item});
        QCOMPARE(timings.fixRequestTimeoutMs, fix);
        QCOMPARE(timings.noticeMs, 123);
    }
};

QTEST_GUILESS_MAIN(TestTimings)
#include "tst_timings.moc"
