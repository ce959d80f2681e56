/*
 * Tests WindowContextCollector: its word count, the walk that flattens an accessibility tree into
 * ordered records, which elements become records, how a child's selection reaches its parent, the
 * word budget, and the retrying collection through a FakePlatform. The helpers build element trees
 * and turn records into comparable text lists. The collection tests build their fake windows and
 * accessibility trees first and then wait with QTRY for the asynchronous callback.
 */
#include "FakePlatform.h"
#include "Timings.h"
#include "WindowContextCollector.h"

#include <QTest>

using Info = AccessibilityElementInfo;

namespace {
// Only a given top sets a frame, 100 wide and 20 high at x 0; without one the frame keeps its
// default.
Info element(const QString& role, std::optional<QString> text = std::nullopt, std::optional<qreal> top = std::nullopt,
    QStringList labels = {}, QList<Info> children = {})
{
    Info info;
    info.role = role;
    info.text = std::move(text);
    if (top)
        info.frame = QRectF(0, *top, 100, 20);
    info.labels = std::move(labels);
    info.children = std::move(children);
    return info;
}

QStringList texts(const QList<Info>& records)
{
    QStringList list;
    for (const Info& record : records)
        list << record.text.value_or("<none>");
    return list;
}
} // namespace

// The reply-mode context: which elements of the user's window become lines of context, in which
// order, and when the walk stops adding them.
class TestWindowContext : public QObject {
    Q_OBJECT

private slots:
    void wordCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        // The double blank and the trailing blank add no empty words: the result is still 3.
        QTest::newRow("blanks separate") << "one  two three " << 3;
        // Only blanks separate words here, so the whole string counts as one word.
        QTest::newRow("line breaks and tabs do not") << "one\ntwo\tthree" << 1;
        QTest::newRow("empty") << "" << 0;
    }
    void wordCount()
    {
        QFETCH(QString, text);
        QFETCH(int, words);
        QCOMPARE(WindowContextCollector::wordCount(text), words);
    }

    void recordsFollowTopEdgesWithinEachChild()
    {
        // The window's children keep their order; inside each, records follow their top edges
        // (no frame counts as 0, equal edges keep walk order); a parent comes after its descendants.
        const Info window = element("frame", std::nullopt, std::nullopt, {},
            {element("panel", std::nullopt, 0, {},
                 {element("label", "low", 300), element("label", "unframed"), element("label", "high", 10),
                     element("label", "high too", 10)}),
                element("text", "second child", 5)});
        // The panel and the frame have no text, so neither gives a record; only the five labels
        // and the text do.
        const auto walk = WindowContextCollector::traverseAccessibilityTree(window, 0, 0);
        QCOMPARE(texts(walk.records), (QStringList{"unframed", "high", "high too", "low", "second child"}));
        // Words of the kept records: unframed 1, high 1, high too 2, low 1 and second child 2,
        // which makes 7.
        QCOMPARE(walk.wordCount, 7);
    }

    void whichElementsCount()
    {
        Info titled = element("text", "", 1, {"Subject"});
        Info withSelection = element("entry", "", 2);
        // An assigned null QString still engages the optional, so this entry counts as having a
        // selection.
        withSelection.selectedText = QString();
        const Info window = element("frame", std::nullopt, std::nullopt, {},
            {titled, withSelection, element("push button", std::nullopt, 3, {"OK"}), element("label", "", 4),
                element("label", "kept", 5)});
        const auto walk = WindowContextCollector::traverseAccessibilityTree(window, 0, 0);
        // An empty text counts with a title or a selection, never alone; no text never counts.
        QCOMPARE(texts(walk.records), (QStringList{"", "", "kept"}));
        // Record texts are joined with newlines, so the two empty texts leave two leading line
        // breaks before "kept".
        QCOMPARE(WindowContextCollector::collectedContext(walk.records), QString("\n\nkept"));
    }

    void selectionRisesToTheParent()
    {
        Info first = element("entry", "a", 1);
        first.selectedText = "first";
        Info second = element("entry", "b", 2);
        second.selectedText = "second";
        // Both children carry a selection, so the parent shows which one wins.
        const Info pane = element("panel", "pane", 0, {}, {first, second});
        const auto walk = WindowContextCollector::traverseAccessibilityTree(pane, 0, 0);
        QCOMPARE(walk.records.last().text, QString("pane"));
        // The later child's selection is the one the parent keeps.
        QCOMPARE(walk.records.last().selectedText, QString("second"));
        QCOMPARE(walk.records.last().children.size(), 2);
        // The entries, one level below the root pane, come first and have depth 1.
        QCOMPARE(walk.records.first().depth, 1);
    }

    void wordBudgetStopsAddingRecords()
    {
        // The first record alone (4000) does not stop the walk; adding the second reaches 6000 and
        // stops it, so "late" is dropped.
        const QString words4000 = QStringList(4000, "w").join(' ');
        const QString words2000 = QStringList(2000, "w").join(' ');
        const Info window = element("frame", std::nullopt, std::nullopt, {},
            {element("text", words4000, 1), element("text", words2000, 2), element("text", "late", 3)});
        const auto walk = WindowContextCollector::traverseAccessibilityTree(window, 0, 0);
        // The record that crosses the budget is kept whole; nothing after it.
        QCOMPARE(walk.records.size(), 2);
        QCOMPARE(walk.wordCount, 6000);
    }

    void collectRetriesThenGivesUp_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("collected");
        QTest::addColumn<int>("asked");
        // Failures counts how many tree requests fail before one succeeds; asked is how many
        // requests are made.
        QTest::newRow("first attempt") << 0 << true << 1;
        QTest::newRow("fourth attempt") << 3 << true << 4;
        // After four failed requests the collector stops: the callback gets an engaged outer
        // optional holding no records.
        QTest::newRow("never") << 10 << false << 4;
    }
    void collectRetriesThenGivesUp()
    {
        QFETCH(int, failures);
        QFETCH(bool, collected);
        QFETCH(int, asked);
        // Set for each data row, before the platform and collector are built.
        Timings::setCurrent(Timings::fast());
        FakePlatform platform;
        platform.fakeWindows().addWindow(0x800003, "Editor", "notes", 77);
        // Source is taken before the picker window is added, so it is the editor window of process
        // 77.
        WindowInfo source = platform.fakeWindows().windows.first();
        platform.fakeWindows().addWindow(0x900003, "Quillo", "picker", 99); // our panel is active now
        platform.fakeAccessibility().tree = element("frame", std::nullopt, std::nullopt, {},
            {element("text", "hello", 1)});
        platform.fakeAccessibility().treeFailuresLeft = failures;

        WindowContextCollector collector(platform);
        std::optional<std::optional<WindowContextCollector::Records>> result;
        collector.collectMessages(source, [&](const auto& records) { result = records; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->has_value(), collected);
        if (collected)
            QCOMPARE(texts(**result), QStringList{"hello"});
        // Every request names process 77, never the active picker's 99.
        QCOMPARE(platform.fakeAccessibility().asked, QList<qint64>(asked, 77));
    }

    // Our picker has the focus while the context is read: the window the user was in is read, not
    // whichever window of its application comes first, every time it is read.
    void collectReadsTheUsersWindow()
    {
        Timings::setCurrent(Timings::fast());
        FakePlatform platform;
        platform.fakeWindows().addWindow(0x800003, "Terminal", "first tab", 77);
        platform.fakeWindows().addWindow(0x800007, "Terminal", "second tab", 77);
        // Source is the second tab: the later of two windows that share process 77.
        const WindowInfo source = platform.fakeWindows().windows.last();
        platform.fakeWindows().addWindow(0x900003, "Quillo", "picker", 99);
        FakeAccessibility& accessibility = platform.fakeAccessibility();
        accessibility.windowTrees.insert(0x800003,
            element("frame", std::nullopt, std::nullopt, {}, {element("text", "first", 1)}));
        accessibility.windowTrees.insert(0x800007,
            element("frame", std::nullopt, std::nullopt, {}, {element("text", "second", 1)}));

        WindowContextCollector collector(platform);
        // Reading twice checks that the first read leaves nothing that changes which window the
        // second read uses.
        for (int read = 0; read < 2; ++read) {
            std::optional<std::optional<WindowContextCollector::Records>> result;
            collector.collectMessages(source, [&](const auto& records) { result = records; });
            QTRY_VERIFY(result.has_value());
            QVERIFY(result->has_value());
            QCOMPARE(texts(**result), QStringList{"second"});
        }
        // Both reads ask for the second tab's window and never for 0x800003.
        QCOMPARE(accessibility.askedWindows, (QList<quint64>{0x800007, 0x800007}));
    }
};

QTEST_MAIN(TestWindowContext)
#include "tst_windowcontext.moc"
