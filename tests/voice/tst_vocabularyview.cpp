#include "TestFiles.h"
#include "UserDefaults.h"
#include "VocabularyManager.h"
#include "FocusedButtonKeys.h"
#include "VocabularyView.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

class TestVocabularyView : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    static QList<QPushButton*> deleteButtons(VocabularyView& view)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // rows replaced earlier
        return view.findChildren<QPushButton*>(QStringLiteral("deleteWord"));
    }

private slots:
    void addsWhatWasTypedAndDeletesOneRow()
    {
        UserDefaults defaults(m_dir.filePath("Quillo.conf"));
        auto* manager = new VocabularyManager(defaults);
        VocabularyView view(manager);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view)); // keys reach the active window only
        QLineEdit* field = view.inputField();
        QVERIFY(!view.addButton()->isEnabled());
        QTest::keyClick(field, Qt::Key_Return); // an empty field adds nothing
        QVERIFY(manager->words().isEmpty());

        for (const char* word : {" Ann ", "Ann", "   "}) {
            QTest::keyClicks(field, word);
            QVERIFY(view.addButton()->isEnabled());
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(field->text(), QString());
        }
        QTest::keyClicks(field, "Bob");
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        QCOMPARE(manager->wordTexts(), (QStringList{" Ann ", "Ann", "   ", "Bob"}));
        QCOMPARE(deleteButtons(view).size(), 4);

        QTest::mouseClick(deleteButtons(view).at(1), Qt::LeftButton);
        QCOMPARE(VocabularyManager(defaults).wordTexts(), (QStringList{" Ann ", "   ", "Bob"}));
        QCOMPARE(deleteButtons(view).size(), 3);
    }

    // A word that cannot be written is said so under the field (it stays for this run); the next
    // change that reaches the disk clears the message.
    void aWordThatCannotBeWrittenIsTold()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("settings");
        UserDefaults defaults(folder + "/Quillo.conf");
        VocabularyView view(new VocabularyManager(defaults));
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(makeFolderUnwritable(folder));
        QTest::keyClicks(view.inputField(), "Ann");
        QTest::keyClick(view.inputField(), Qt::Key_Return);
        QTRY_VERIFY(view.saveFailureLabel()->isVisible());
        QCOMPARE(view.vocabularyManager()->wordTexts(), QStringList{"Ann"});

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        QTest::keyClicks(view.inputField(), "Bob");
        QTest::keyClick(view.inputField(), Qt::Key_Return);
        QTRY_VERIFY(!view.saveFailureLabel()->isVisible());
        QVERIFY(defaults.sync());
        QCOMPARE(VocabularyManager(defaults).wordTexts(), (QStringList{"Ann", "Bob"}));
    }

    // Return is the add button's key: it adds the typed word wherever the focus is in the window.
    // Return adds the typed word from anywhere in the window, except on a focused button, which
    // the key presses (the application's rule, installed here as the shell installs it).
    void returnAddsFromAnywhereButAFocusedButton()
    {
        FocusedButtonKeys buttonKeys;
        UserDefaults defaults(m_dir.filePath("Return.conf"));
        auto* manager = new VocabularyManager(defaults);
        manager->addWord("Ann");
        VocabularyView view(manager);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTest::keyClicks(view.inputField(), "Bob");
        deleteButtons(view).first()->setFocus();
        QTest::keyClick(deleteButtons(view).first(), Qt::Key_Return); // deletes "Ann", adds nothing
        QTRY_COMPARE(manager->wordTexts(), QStringList{});
        QCOMPARE(view.inputField()->text(), QString("Bob"));
        view.addButton()->setFocus();
        QTest::keyClick(view.addButton(), Qt::Key_Enter);
        QTRY_COMPARE(manager->wordTexts(), QStringList{"Bob"});
        QCOMPARE(view.inputField()->text(), QString());
        QTest::keyClicks(view.inputField(), "Cy");
        QTest::keyClick(view.inputField(), Qt::Key_Return);
        QCOMPARE(manager->wordTexts(), (QStringList{"Bob", "Cy"}));
        view.addButton()->setFocus();
        QTest::keyClick(view.addButton(), Qt::Key_Return); // an empty field: nothing
        QCOMPARE(manager->words().size(), 2);
    }

    void aLongWordKeepsItsDeleteButtonInView_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("one long word") << QString(300, QChar('W'));
        QTest::newRow("a long phrase") << QStringList(40, QStringLiteral("Supercalifragilistic")).join(' ');
    }

    void aLongWordKeepsItsDeleteButtonInView()
    {
        QFETCH(QString, word);
        UserDefaults defaults(m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + ".conf"));
        auto* manager = new VocabularyManager(defaults);
        VocabularyView view(manager);
        view.show();
        manager->addWord(word);
        QCOMPARE(deleteButtons(view).size(), 1);
        QPushButton* remove = deleteButtons(view).first();
        QTRY_VERIFY(remove->isVisible() && remove->x() > 0); // laid out in its row
        // The list must fit its view: a wider list would push the button out once the scroll area
        // has caught up with it.
        auto* scroll = view.findChild<QScrollArea*>();
        QVERIFY(scroll && scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width());
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents();
        const QRect inView(remove->mapTo(&view, QPoint(0, 0)), remove->size());
        QVERIFY2(view.rect().contains(inView),
            qPrintable(QStringLiteral("delete button at %1,%2 in a view %3 wide")
                           .arg(inView.x())
                           .arg(inView.y())
                           .arg(view.width())));
        QVERIFY(!remove->visibleRegion().isEmpty());
    }

    // The list shows a scroll bar only when there is something to scroll: none, empty, beside a
    // few words.
    void scrollBarOnlyWhenTheWordsOverflow_data()
    {
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("a few") << 3 << false;
        QTest::newRow("more than fit") << 60 << true;
    }

    void scrollBarOnlyWhenTheWordsOverflow()
    {
        QFETCH(int, words);
        QFETCH(bool, scrolls);
        UserDefaults defaults(m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + "-scroll.conf"));
        auto* manager = new VocabularyManager(defaults);
        for (int i = 0; i < words; ++i)
            manager->addWord(QStringLiteral("Word%1").arg(i));
        VocabularyView view(manager);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar* bar = view.findChild<QScrollArea*>()->verticalScrollBar();
        QTRY_COMPARE(bar->maximum() > 0, scrolls);
        QCOMPARE(bar->isVisible(), scrolls);
    }
};

QTEST_MAIN(TestVocabularyView)
#include "tst_vocabularyview.moc"
