#include "PracticeTextView.h"

#include <QSignalSpy>
#include <QTest>

// The practice box: it reports its text and selection, and a fix answer replaces exactly the
// range that was sent, as one edit the user can undo.
class TestPracticeTextView : public QObject {
    Q_OBJECT

private slots:
    void reportsTextAndSelection()
    {
        PracticeTextView box;
        box.setText("i wuold luv 2");
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy selections(&box, &PracticeTextView::selectedRangeChanged);
        QSignalSpy edits(&box, &PracticeTextView::textEdited);

        box.select({2, 5});
        QCOMPARE(box.selectedRange()->location, 2);
        QCOMPARE(box.selectedRange()->length, 5);
        QCOMPARE(box.textIn(*box.selectedRange()), QString("wuold"));
        QVERIFY(!selections.isEmpty());

        box.select({4, 0}); // a caret is a selection too
        QCOMPARE(box.selectedRange()->length, 0);

        box.setFocus();
        QTest::keyClicks(&box, "x");
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.last().at(0).toString(), QString("i wuxold luv 2"));
        box.setText("i wuxold luv 2"); // the same text: no change
        QCOMPARE(edits.count(), 1);
    }

    void replacesTheRangeSent()
    {
        PracticeTextView box;
        box.setText("i wuold luv 2");
        box.replaceRange({2, 5}, "would");
        QCOMPARE(box.text(), QString("i would luv 2"));
        QCOMPARE(box.textIn(*box.selectedRange()), QString("would"));
        box.undo();
        QCOMPARE(box.text(), QString("i wuold luv 2"));
    }
};

QTEST_MAIN(TestPracticeTextView)
#include "tst_practicetextview.moc"
