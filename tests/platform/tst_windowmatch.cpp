/*
 * Data-driven Qt test of WindowMatch::choose: choose_data adds one row per case with the candidate
 * windows, the remembered title and frame, and the expected index, and choose runs every row
 * through the call. An expected -1 means no candidate is picked. A candidate is written as {title,
 * rect}, with a third true marking it active.
 */
#include "WindowMatch.h"

#include <QTest>

// Lets QList<Candidate> be a test-data column for addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<WindowMatch::Candidate>)

// Telling the user's window apart among its application's accessible windows once none of them is
// active: by title, then by place, then by the active state; never a guess between look-alikes.
class TestWindowMatch : public QObject {
    Q_OBJECT

private slots:
    void choose_data()
    {
        using C = WindowMatch::Candidate;
        QTest::addColumn<QList<C>>("candidates");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<int>("chosen");
        // left ends at x 600 and right starts at 700, so place alone tells them apart; whole is
        // shared by both maximised look-alikes.
        const QRect left(0, 0, 600, 400), right(700, 0, 600, 400), whole(0, 0, 1280, 800);

        QTest::newRow("only window, title changed") << QList<C>{{"vim", left}} << "bash" << right << 0;
        QTest::newRow("second of two, by title")
            << QList<C>{{"Inbox", left}, {"Draft", right}} << "Draft" << QRect() << 1;
        QTest::newRow("same titles, by place") << QList<C>{{"bash", left}, {"bash", right}} << "bash" << right << 1;
        // The adjusted rect is (696, -24, 608, 428), right grown by a border and title bar, and
        // must still count as right's place.
        QTest::newRow("decoration offset is the same place")
            << QList<C>{{"bash", left}, {"bash", right.adjusted(-4, -24, 4, 4)}} << "bash" << right << 1;
        QTest::newRow("title changed since, by place") << QList<C>{{"a", left}, {"b", right}} << "c" << right << 1;
        QTest::newRow("maximised look-alikes, the active one")
            << QList<C>{{"bash", whole}, {"bash", whole, true}} << "bash" << whole << 1;
        QTest::newRow("maximised look-alikes, none active: none")
            << QList<C>{{"bash", whole}, {"bash", whole}} << "bash" << whole << -1;
        QTest::newRow("nothing alike: none, not the first") << QList<C>{{"a", left}, {"b", left}} << "c" << right << -1;
        // Empty rects give no place to compare, so with equal titles and none active the expected
        // result is -1.
        QTest::newRow("no place known, not active: none") << QList<C>{{"a", {}}, {"a", {}}} << "a" << QRect() << -1;
        QTest::newRow("no windows") << QList<C>{} << "a" << left << -1;
    }
    void choose()
    {
        QFETCH(QList<WindowMatch::Candidate>, candidates);
        QFETCH(QString, title);
        QFETCH(QRect, frame);
        QFETCH(int, chosen);
        QCOMPARE(WindowMatch::choose(candidates, title, frame), chosen);
    }
};

QTEST_MAIN(TestWindowMatch)
#include "tst_windowmatch.moc"
