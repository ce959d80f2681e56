#include "UserDefaults.h"
#include "VocabularyManager.h"
#include "VocabularyView.h"

#include <QLineEdit>
#include <QPushButton>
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
};

QTEST_MAIN(TestVocabularyView)
#include "tst_vocabularyview.moc"
