/*
 * Checks the save-failure notices of the vocabulary window and the prompt editor when a list's own
 * file cannot be written but the settings file still can. Each case first stores both lists
 * through their managers so that their own files exist. It then spoils one or both files, makes a
 * change in a real window and clicks its add or save button. The notice labels are polled until
 * they show, and their text must name the spoiled file's path in that list's wording, never the
 * other list's file or the settings in general.
 */
#include "PromptDetailView.h"
#include "PromptsManagementView.h"
#include "SettingsKeys.h"
#include "TemporaryDefaults.h"
#include "TestFiles.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "UserPrompt.h"
#include "UserPromptsManager.h"
#include "VocabularyManager.h"
#include "VocabularyView.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

// Where a long list's own file cannot be written while the settings file is fine, the window that
// saved it names that file, as the tray's notice does: never "its settings".
class TestSaveNotices : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults;

    // The list's own file made unwritable in one of the ways a user's folder has.
    static bool spoil(const QString& file, const QString& fault)
    {
        // Mode 0444 leaves no write bit set for anyone; the result of chmod is returned so that
        // the test stops if the file could not be changed.
        if (fault == "read-only")
            return ::chmod(QFile::encodeName(file).constData(), 0444) == 0;
        // Otherwise the file is replaced by a symbolic link to a sibling ending in .loop, which is
        // then made a link back to the file, so opening the path follows a cycle and fails. The
        // remove must come first because a link is not created over an existing file, and any
        // failed step fails the whole spoil.
        const QString other = file + ".loop";
        return QFile::remove(file) && QFile::link(other, file) && QFile::link(file, other);
    }

    // Both lists stored, so that their files exist.
    static bool storeBothLists(UserDefaults& defaults)
    {
        // Adding a word and saving a prompt each write through their manager, and the final sync
        // reports whether the settings were stored; spoil depends on both own files already
        // existing.
        VocabularyManager words(defaults);
        words.addWord("Ann");
        UserPromptsManager prompts(defaults);
        prompts.setUserPrompts({UserPrompt("Mine", "Say it plainly.", "flag")});
        prompts.savePrompts();
        return defaults.sync();
    }

private slots:
    // Qt runs init before every test function and every data row, so each row starts with fast
    // timings and renewed defaults.
    void init()
    {
        Timings::setCurrent(Timings::fast());
        m_defaults.renew();
    }

    // Two windows times two faults give four rows, such as "vocabulary, read-only".
    void theWindowNamesTheFileThatFailed_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("fault");
        for (const char* window : {"vocabulary", "prompt editor"}) {
            for (const char* fault : {"read-only", "a loop of links"})
                QTest::addRow("%s, %s", window, fault) << window << fault;
        }
    }
    void theWindowNamesTheFileThatFailed()
    {
        QFETCH(QString, window);
        QFETCH(QString, fault);
        UserDefaults& defaults = *m_defaults;
        const bool vocabulary = window == "vocabulary";
        const QString key = vocabulary ? SettingsKeys::vocabularyWords : SettingsKeys::userPrompts;
        // The path is looked up once, so the file that is spoiled is the same one the message is
        // expected to name.
        const QString file = defaults.saving().ownFilePath(key);
        QVERIFY(storeBothLists(defaults));
        QVERIFY(spoil(file, fault));
        // For a vocabulary file at /tmp/x/words this gives "your vocabulary (/tmp/x/words)".
        const QString expected = QString(vocabulary ? "your vocabulary (%1)" : "your prompt list (%1)").arg(file);

        // The vocabulary window has one notice label, while the prompt editor has two, its detail
        // view's and its own, and every one of them is checked.
        QList<QLabel*> told;
        std::unique_ptr<QWidget> view;
        if (vocabulary) {
            auto* vocabularyView = new VocabularyView(new VocabularyManager(defaults));
            view.reset(vocabularyView);
            view->show();
            QTest::keyClicks(vocabularyView->inputField(), "Bob");
            vocabularyView->addButton()->click();
            told << vocabularyView->saveFailureLabel();
        } else {
            auto* editor = new PromptsManagementView(new UserPromptsManager(defaults));
            view.reset(editor);
            view->show();
            editor->detailView()->titleField()->insert(" edited");
            editor->detailView()->saveButton()->click();
            told << editor->detailView()->findChild<QLabel*>("notSaved")
                 << editor->findChild<QLabel*>("notSavedPromptsNotice");
        }
        for (QLabel* label : std::as_const(told)) {
            QVERIFY(label);
            // The check is polled because the failure may be reported after the click has
            // returned.
            QTRY_VERIFY(label->isVisible());
            QVERIFY2(label->text().contains("Quillo cannot write " + expected + "."), qPrintable(label->text()));
            QVERIFY2(!label->text().contains("its settings"), qPrintable(label->text()));
        }
        // Only the first label, the one in the window that was used, must read exactly "Not saved:
        // " plus the sentence; the editor-wide notice only has to contain it.
        QCOMPARE(told.first()->text(), "Not saved: Quillo cannot write " + expected + ".");
    }

    // Both lists read-only: each window's write fails, and the one that failed before goes along
    // with the next write. Each window names the file it wrote, never the other.
    void eachWindowNamesOnlyItsOwnFile()
    {
        UserDefaults& defaults = *m_defaults;
        QVERIFY(storeBothLists(defaults));
        const QString vocabularyFile = defaults.saving().ownFilePath(SettingsKeys::vocabularyWords);
        const QString promptsFile = defaults.saving().ownFilePath(SettingsKeys::userPrompts);
        QVERIFY(spoil(vocabularyFile, "read-only"));
        QVERIFY(spoil(promptsFile, "read-only"));
        const QString vocabularyNamed = "Quillo cannot write your vocabulary (" + vocabularyFile + ").";
        const QString promptsNamed = "Quillo cannot write your prompt list (" + promptsFile + ").";

        VocabularyView vocabulary(new VocabularyManager(defaults));
        PromptsManagementView editor(new UserPromptsManager(defaults));
        vocabulary.show();
        editor.show();
        auto* detailNotSaved = editor.detailView()->findChild<QLabel*>("notSaved");
        auto* editorNotSaved = editor.findChild<QLabel*>("notSavedPromptsNotice");
        QVERIFY(detailNotSaved && editorNotSaved);
        // Clearing the label first makes the polled check wait for this add's notice instead of
        // passing on the previous one's text.
        const auto addWord = [&](const QString& word) {
            vocabulary.saveFailureLabel()->clear();
            QTest::keyClicks(vocabulary.inputField(), word);
            vocabulary.addButton()->click();
            QTRY_VERIFY(!vocabulary.saveFailureLabel()->text().isEmpty());
            QCOMPARE(vocabulary.saveFailureLabel()->text(), "Not saved: " + vocabularyNamed);
        };

        addWord("Bob");
        editor.detailView()->titleField()->insert(" edited");
        editor.detailView()->saveButton()->click();
        QTRY_VERIFY(detailNotSaved->isVisible() && editorNotSaved->isVisible());
        QCOMPARE(detailNotSaved->text(), "Not saved: " + promptsNamed);
        QVERIFY2(editorNotSaved->text().contains(promptsNamed), qPrintable(editorNotSaved->text()));
        // The prompts are written while the vocabulary's failure is still outstanding, yet the
        // editor's notice must not mention the vocabulary file.
        QVERIFY2(!editorNotSaved->text().contains(vocabularyFile), qPrintable(editorNotSaved->text()));
        // A second add after the prompts failure must still name only the vocabulary file, which
        // addWord checks.
        addWord("Cy");
    }
};

QTEST_MAIN(TestSaveNotices)
#include "tst_savenotices.moc"
