/*
 * Checks two line breakers on plain breadth inputs, the horizontal widget flow that places real
 * widgets, and that the particle background runs only while it is visible. Small builders make
 * line items, and render turns each breaker's lines into compact text such as "0:50 1:20 | 2:30",
 * so each data row gives both breakers' expected lines as strings. The widget test drives one
 * HFlow through three alignment settings and reads back positions, height for width and size hint.
 */
#include "FirefliesView.h"
#include "FlowLayout.h"
#include "LineBreaking.h"

#include <QApplication>
#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(LineItemInput)
Q_DECLARE_METATYPE(FlowAlignment)

namespace {

// Builds an item that may take any breadth from lower to upper. In the rows, spacing shows as the
// leading space of an item that follows another on its line, except right after a line-break item.
LineItemInput item(qreal lower, qreal upper, qreal spacing = 0,
    FlexibilityBehavior flexibility = FlexibilityBehavior::Natural)
{
    LineItemInput input;
    input.size = {lower, upper};
    input.spacing = spacing;
    input.flexibility = flexibility;
    return input;
}

// Lower equals upper, so the breakers can place this item but never grow it.
LineItemInput fixed(qreal breadth, qreal spacing = 0) { return item(breadth, breadth, spacing); }

LineItemInput withPriority(LineItemInput input, double priority)
{
    input.priority = priority;
    return input;
}

// A zero-breadth item flagged as a line-break view. The rows expect it to open a new line, and the
// item after it to follow with no leading space.
LineItemInput lineBreak()
{
    LineItemInput input = fixed(0, 10);
    input.isLineBreakView = true;
    return input;
}

// Forces the item to open a line even when the line before it still has room.
LineItemInput startingLine(LineItemInput input)
{
    input.shouldStartInNewLine = true;
    return input;
}

// "index:breadth+leadingSpace" per item, lines separated by " | ".
QString render(const QList<LineOutputs>& lines)
{
    QStringList rendered;
    for (const LineOutputs& line : lines) {
        QStringList items;
        // Leading space is written only when nonzero, so the first item on each line reads as
        // plain "index:breadth".
        for (const LineItemOutput& out : line)
            items << QStringLiteral("%1:%2").arg(out.index).arg(out.size)
                    + (out.leadingSpace != 0 ? QStringLiteral("+%1").arg(out.leadingSpace) : QString());
        rendered << items.join(' ');
    }
    // An empty list of lines renders as an empty string, which the "no items" row expects from
    // both breakers.
    return rendered.join(QStringLiteral(" | "));
}

} // namespace

// Line breaking on breadths alone, the widget flow built on it, and the particle background's timer.
class TestFlowLayout : public QObject {
    Q_OBJECT

private slots:
    void lineBreakers_data()
    {
        using F = FlexibilityBehavior;
        // Used as the available breadth in the last row.
        constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();
        QTest::addColumn<QList<LineItemInput>>("items");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<QString>("greedy");
        QTest::addColumn<QString>("even");
        QTest::newRow("no items") << QList<LineItemInput>{} << 100.0 << ""
                                  << "";
        // Greedy packs 50 + 20 + 30 = 100 on the first line and leaves 50 alone, while the even
        // breaker prefers lines of 70 and 80.
        QTest::newRow("greedy fills, optimal evens out")
            << QList{fixed(50), fixed(20), fixed(30), fixed(50)} << 100.0 << "0:50 1:20 2:30 | 3:50"
            << "0:50 1:20 | 2:30 3:50";
        QTest::newRow("exact fill") << QList{fixed(50), fixed(50)} << 100.0 << "0:50 1:50"
                                    << "0:50 1:50";
        // 40 + 10 + 40 = 90 leaves 60 of the 150, and each item grows by 30 to 70.
        QTest::newRow("equal growth") << QList{item(40, 100, 10), item(40, 100, 10)} << 150.0 << "0:70 1:70+10"
                                      << "0:70 1:70+10";
        // The item with priority 1 takes the spare 60 first, up to its upper 100, so the other
        // item stays at 40.
        QTest::newRow("priority grows first")
            << QList{withPriority(item(40, 100, 10), 1), item(40, 100, 10)} << 150.0 << "0:100 1:40+10"
            << "0:100 1:40+10";
        // The Minimum item stays at its lower 40, so the Natural item takes all 60 spare.
        QTest::newRow("minimum never grows")
            << QList{item(40, 100, 10, F::Minimum), item(40, 100, 10)} << 150.0 << "0:40 1:100+10"
            << "0:40 1:100+10";
        // The second item stops at its upper 50 after growing by 10, and the 20 it cannot use goes
        // to the first: 40 + 30 + 20 = 90.
        QTest::newRow("capped item passes its share on")
            << QList{item(40, 100, 10), item(40, 50, 10)} << 150.0 << "0:90 1:50+10"
            << "0:90 1:50+10";
        // The Maximum item takes the line's whole 150 even though its upper is 200, so the fixed
        // 30 has no room and starts the next line.
        QTest::newRow("maximum needs its full room")
            << QList{item(40, 200, 10, F::Maximum), fixed(30, 10)} << 150.0 << "0:150 | 1:30"
            << "0:150 | 1:30";
        QTest::newRow("line break starts a line without a gap")
            << QList{fixed(30, 10), lineBreak(), fixed(30, 10), fixed(30, 10)} << 200.0 << "0:30 | 1:0 2:30 3:30+10"
            << "0:30 | 1:0 2:30 3:30+10";
        QTest::newRow("start in new line")
            << QList{fixed(30, 10), startingLine(fixed(30, 10)), fixed(30, 10)} << 200.0 << "0:30 | 1:30 2:30+10"
            << "0:30 | 1:30 2:30+10";
        // The 300-wide item is kept whole on a line of its own, and the items after it group
        // again.
        QTest::newRow("too wide in the middle overflows alone")
            << QList{fixed(30, 10), fixed(300, 10), fixed(30, 10), fixed(30, 10)} << 100.0
            << "0:30 | 1:300 | 2:30 3:30+10"
            << "0:30 | 1:300 | 2:30 3:30+10";
        QTest::newRow("too wide first") << QList{fixed(300, 10), fixed(30, 10)} << 100.0 << "0:300 | 1:30"
                                        << "0:300 | 1:30";
        // With infinite room everything fits on one line. The unbounded item stays at its lower
        // 40, and the bounded one grows only to its upper 30.
        QTest::newRow("unbounded breadth: one line, no unbounded growth")
            << QList{item(40, unbounded, 10), item(20, 30, 10)} << unbounded << "0:40 1:30+10"
            << "0:40 1:30+10";
    }

    void lineBreakers()
    {
        QFETCH(QList<LineItemInput>, items);
        QFETCH(qreal, available);
        QFETCH(QString, greedy);
        QFETCH(QString, even);
        // Both breakers get the same inputs and are checked against their own expected strings.
        QCOMPARE(render(FlowLineBreaker().breakIntoLines(items, available)), greedy);
        QCOMPARE(render(KnuthPlassLineBreaker().breakIntoLines(items, available)), even);
    }

    void flowPlacesWidgets_data()
    {
        QTest::addColumn<bool>("justified");
        QTest::addColumn<FlowAlignment>("rows");
        QTest::addColumn<QList<int>>("xs");
        QTest::addColumn<int>("lastX");
        QTest::newRow("leading") << false << FlowAlignment::Leading << QList{0, 50, 100, 0, 50} << 0;
        // The expected x values match centring each row within the widest row, 40 + 10 + 40 + 10 +
        // 40 = 140. For the second row that is (140 − 90) / 2 = 25, and for the last chip (140 −
        // 30) / 2 = 55.
        QTest::newRow("centred rows") << false << FlowAlignment::Center << QList{0, 50, 100, 25, 75} << 55;
        // The 10 left over in 150 is spread over the first row's two gaps, 5 each, giving 0, 55
        // and 110. The two-chip row reaches 110, and the lone chip is pushed to 150 − 30 = 120.
        QTest::newRow("justified") << true << FlowAlignment::Leading << QList{0, 55, 110, 0, 110} << 120;
    }

    // Four 40 x 20 chips and one 40 x 10 chip 10 apart in 150: rows of three and two, the short chip
    // centred in its row; then a line break and a 30-wide chip, which justification pushes to the edge.
    void flowPlacesWidgets()
    {
        QFETCH(bool, justified);
        QFETCH(FlowAlignment, rows);
        QFETCH(QList<int>, xs);
        QFETCH(int, lastX);
        HFlow flow({.itemSpacing = 10, .lineSpacing = 4, .justified = justified, .alignmentOnBreadth = rows});
        QList<QWidget*> chips;
        for (int i = 0; i < 5; ++i) {
            chips << new QWidget;
            chips.last()->setFixedSize(40, i == 4 ? 10 : 20);
            flow.addWidget(chips.last());
        }
        // The break follows the five chips, so in every row the 30-wide chip gets a line of its
        // own.
        flow.flowLayout()->addLineBreak();
        auto* last = new QWidget;
        last->setFixedSize(30, 20);
        flow.addWidget(last);
        flow.resize(150, 200);
        flow.show();
        flow.flowLayout()->activate();
        // Applies the 150 x 200 rectangle directly, so the positions read below are laid out for a
        // breadth of 150.
        flow.flowLayout()->setGeometry(QRect(0, 0, 150, 200));

        for (int i = 0; i < 5; ++i)
            QCOMPARE(chips.at(i)->x(), xs.at(i));
        QCOMPARE(chips.at(0)->y(), 0);
        // The first row is 20 high, plus a lineSpacing of 4.
        QCOMPARE(chips.at(3)->y(), 24);
        QCOMPARE(chips.at(4)->y(), 29); // centred: (20 - 10) / 2 below the row's top
        // The third line starts at 24 + 20 + 4 = 48.
        QCOMPARE(last->geometry().topLeft(), QPoint(lastX, 48));
        // The bottom of the third line: 48 + 20.
        QCOMPARE(flow.flowLayout()->heightForWidth(150), 68);
        // The widest line unwrapped is the five chips before the break: 5 · 40 + 4 · 10 = 240. The
        // 30-wide chip sits on its own line after the break.
        QCOMPARE(flow.flowLayout()->sizeHint().width(), 5 * 40 + 4 * 10);
    }

    void firefliesAnimateOnlyWhileShown()
    {
        QWidget window;
        window.resize(200, 200);
        auto* fireflies = new FirefliesView(&window);
        fireflies->resize(200, 200);
        QVERIFY(!fireflies->isAnimating());

        window.show();
        QVERIFY(fireflies->isAnimating());
        // Polls, because particles appear only after the animation has stepped.
        QTRY_VERIFY(fireflies->particleCount() > 0);

        fireflies->hide();
        QVERIFY(!fireflies->isAnimating());
        fireflies->show();
        QVERIFY(fireflies->isAnimating());

        window.hide(); // hidden with its window
        QVERIFY(!fireflies->isAnimating());
        // Taken after the animation stopped, so any later change would mean a step ran while
        // hidden.
        const qsizetype frozen = fireflies->particleCount();
        // Nothing happening is the point: three frames' time, and not a step.
        QTest::qWait(3 * 1000 / FirefliesView::framesPerSecond);
        QCOMPARE(fireflies->particleCount(), frozen);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
