/*
 * Tests drive a PromptsManagementView over a temporary defaults store that init recreates before
 * each test and seeds with Alpha, Beta, Gamma and Delta, so no test sees another's edits. Most
 * checks compare two lists: the window's working copy, read through view->promptsManager(), and
 * what a separate UserPromptsManager built over the same defaults reads back, which shows what was
 * written. Helpers open the window, choose a row by title, append to the title field and stretch
 * the "Saved!" indicator so polling can catch it. Other tests cover unwritable and full disks, an
 * unparsable stored entry, the icon chooser, focus after clicks and Return, the description
 * editor, and accessibility at two font sizes.
 */
#include "TestFiles.h"
#include "ManagedPromptList.h"
#include "PromptDescriptionEditor.h"
#include "PromptDetailView.h"
#include "PromptSearchBar.h"
#include "PromptsManagementView.h"
#include "SmallFileSystem.h"
#include "SymbolPickerDialog.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "UserPromptsManager.h"
#include "ScaledFont.h"
#include "FocusedButtonKeys.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextCursor>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

namespace {

// Made before main, while the process has one thread.
const SmallFileSystem smallDisk(256 * 1024);

} // namespace

// The prompt editor window: its list is a working copy that reaches the stored entry (and so the
// next picker) only through Save, Delete, the list's delete and a reorder; what the user types, in
// any script and length, is kept as typed; a stored list it cannot read is shown as such and kept.
class TestPromptsEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryDefaults> m_defaults;

    // The seed list, in this order; rows in workingCopyRules refer to it by title and by position,
    // and Delta's "megaphone" is the symbol the icon test expects.
    static QList<UserPrompt> greekPrompts()
    {
        return {UserPrompt("Alpha", "First instruction", "flag"), UserPrompt("Beta", "Second instruction", "bolt"),
            UserPrompt("Gamma", "Third instruction", "list.bullet"),
            UserPrompt("Delta", "Fourth instruction", "megaphone")};
    }

    // Writes through a throwaway manager so the list lands in the defaults entry that openEditor
    // and pickerTitles read; setUserPrompts alone changes only the manager's copy, and savePrompts
    // is the step that writes it.
    void store(const QList<UserPrompt>& prompts)
    {
        // The first * goes through the unique_ptr and the second through TemporaryDefaults' own
        // operator* to the defaults object that managers take.
        UserPromptsManager writer(**m_defaults);
        writer.setUserPrompts(prompts);
        writer.savePrompts();
    }

    // Keeps the order of the prompts, so comparing the result checks both which prompts are
    // present and where they sit.
    static QStringList titles(const QList<UserPrompt>& prompts)
    {
        QStringList result;
        for (const UserPrompt& prompt : prompts)
            result << prompt.title;
        return result;
    }

    // What a picker opened now would offer: a store of its own over the same entry.
    QStringList pickerTitles() { return titles(UserPromptsManager(**m_defaults).userPrompts()); }

    // Each window gets a new manager over the same defaults, so it starts from whatever is stored,
    // not from another window's unsaved edits.
    std::unique_ptr<PromptsManagementView> openEditor()
    {
        auto view = std::make_unique<PromptsManagementView>(new UserPromptsManager(**m_defaults));
        view->show();
        // Returns null if the window never appears; callers that QVERIFY the result stop there
        // instead of using a null view.
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        return view;
    }

    // Searches only the rows the list's model holds now, so while a search filters the list only
    // matching titles can be chosen, and on duplicate titles the first row wins.
    static void select(PromptsManagementView& view, const QString& title)
    {
        // The cast takes it that the list's model is a ManagedPromptsModel even while a search is
        // active, because rows are read from its prompts() by row number.
        auto* model = static_cast<ManagedPromptsModel*>(view.listView()->model());
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->prompts().at(row).title == title) {
                view.listView()->setCurrentIndex(model->index(row));
                return;
            }
        }
        // QFAIL records the failure and returns from this helper only; the calling test keeps
        // running on whatever row was current.
        QFAIL(qPrintable("no row titled " + title));
    }

    // "Saved!" shows once the list is on disk, for longer than a QTRY_ poll.
    static auto showSavedLongEnoughToSee()
    {
        // Starts from the current timings so that only the indicator's duration changes.
        Timings timings = Timings::current();
        timings.savedIndicatorMs = 500;
        Timings::setCurrent(timings);
        // The guard puts the fast timings back when it leaves scope, so callers hold it in a named
        // local for the rest of the test.
        return qScopeGuard([] { Timings::setCurrent(Timings::fast()); });
    }

    // Appends at the end instead of replacing, so typing " 2" on Beta gives "Beta 2", and on a new
    // prompt with an empty title it gives the text alone.
    static void typeTitle(PromptsManagementView& view, const QString& text)
    {
        QLineEdit* field = view.detailView()->titleField();
        // Focus first, so the field is the active editor when text arrives; end(false) moves the
        // caret without selecting anything.
        field->setFocus();
        field->end(false);
        field->insert(text); // as typing or pasting does
    }

private slots:
    // Every test runs on the fast timings; showSavedLongEnoughToSee changes them only while its
    // guard lives.
    void initTestCase() { Timings::setCurrent(Timings::fast()); }

    // A fresh store per test, so each test starts from the four seed prompts regardless of what
    // the previous test saved.
    void init()
    {
        m_defaults = std::make_unique<TemporaryDefaults>();
        store(greekPrompts());
    }

    // Drops the temporary defaults after each test, before init makes the next one.
    void cleanup() { m_defaults.reset(); }

    // Each row names an action that workingCopyRules dispatches on, then the titles the window
    // shows and the titles stored afterwards.
    void workingCopyRules_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("shown");  // the window's list afterwards
        QTest::addColumn<QStringList>("stored"); // what the next picker offers
        const QStringList stored{"Alpha", "Beta", "Gamma", "Delta"};
        // A new prompt goes to the top with an empty title in the working copy (the list paints
        // "New Prompt" for it), and nothing is stored until Save.
        QTest::newRow("add") << "add" << QStringList{"", "Alpha", "Beta", "Gamma", "Delta"} << stored;
        QTest::newRow("add, title, save") << "add+save" << QStringList{"Omega", "Alpha", "Beta", "Gamma", "Delta"}
                                          << QStringList{"Omega", "Alpha", "Beta", "Gamma", "Delta"};
        QTest::newRow("edit") << "edit" << QStringList{"Alpha", "Beta 2", "Gamma", "Delta"} << stored;
        QTest::newRow("edit, save") << "edit+save" << QStringList{"Alpha", "Beta 2", "Gamma", "Delta"}
                                    << QStringList{"Alpha", "Beta 2", "Gamma", "Delta"};
        // Save writes the whole working copy: saving while Gamma is open also stores Beta's
        // unsaved rename.
        QTest::newRow("edit, save another prompt")
            << "edit+save other" << QStringList{"Alpha", "Beta 2", "Gamma", "Delta"}
            << QStringList{"Alpha", "Beta 2", "Gamma", "Delta"};
        // A reorder stores the whole working copy as well, so the unsaved, untitled new row
        // reaches the stored list too.
        QTest::newRow("add, reorder others") << "add+reorder" << QStringList{"", "Alpha", "Gamma", "Beta", "Delta"}
                                             << QStringList{"", "Alpha", "Gamma", "Beta", "Delta"};
        QTest::newRow("Alt+Up") << "alt+up" << QStringList{"Alpha", "Gamma", "Beta", "Delta"}
                                << QStringList{"Alpha", "Gamma", "Beta", "Delta"};
        // Alt+Down on the last row has nowhere to go, so neither the window's list nor the stored
        // list changes.
        QTest::newRow("Alt+Down on the last row") << "alt+down last" << stored << stored;
        // With "TA" only Beta and Delta are visible; Alt+Up on Delta swaps it with Beta, the
        // visible row above it, so in the full list Delta goes from position 3 to position 1,
        // passing the hidden Gamma.
        QTest::newRow("Alt+Up while searching") << "search+alt+up" << QStringList{"Alpha", "Delta", "Beta", "Gamma"}
                                                << QStringList{"Alpha", "Delta", "Beta", "Gamma"};
        QTest::newRow("delete, cancelled") << "delete cancel" << stored << stored;
        QTest::newRow("delete, confirmed")
            << "delete" << QStringList{"Alpha", "Gamma", "Delta"} << QStringList{"Alpha", "Gamma", "Delta"};
        QTest::newRow("list Delete, cancelled") << "Delete cancel" << stored << stored;
        QTest::newRow("list Delete, confirmed")
            << "Delete" << QStringList{"Alpha", "Gamma", "Delta"} << QStringList{"Alpha", "Gamma", "Delta"};
        QTest::newRow("delete the last row")
            << "delete last" << QStringList{"Alpha", "Beta", "Gamma"} << QStringList{"Alpha", "Beta", "Gamma"};
        // "fourth" matches only Delta's description, so the single visible row is Delta and
        // deleting it leaves Alpha, Beta, Gamma.
        QTest::newRow("list delete while searching")
            << "search+Delete" << QStringList{"Alpha", "Beta", "Gamma"} << QStringList{"Alpha", "Beta", "Gamma"};
    }

    // Every action ends with the same three checks: working copy, filtered list and stored entry,
    // and then a reopened window that must show only the stored list.
    void workingCopyRules()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stored);
        const auto view = openEditor();
        QVERIFY(view);
        QCOMPARE(view->detailView()->prompt().title, QString("Alpha")); // opens on the first prompt
        ManagedPromptListView* list = view->listView();

        // A new prompt gets the ibeam symbol and a disabled Save because its title is empty, while
        // its row shows the "New Prompt" placeholder.
        if (action.startsWith("add")) {
            view->addButton()->click();
            QCOMPARE(view->detailView()->prompt().symbolName, QString("character.cursor.ibeam"));
            QVERIFY(!view->detailView()->saveButton()->isEnabled());
            QCOMPARE(list->currentIndex().data().toString(), QString("New Prompt"));
            if (action == "add+save") {
                // A title makes the prompt savable, so Save is checked to become enabled before it
                // is clicked.
                typeTitle(*view, "Omega");
                QVERIFY(view->detailView()->saveButton()->isEnabled());
                view->detailView()->saveButton()->click();
            } else if (action == "add+reorder") {
                select(*view, "Beta");
                // The key goes straight to the list widget, so the list need not hold focus here;
                // Beta moves below Gamma while the new row stays on top.
                QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
            }
        } else if (action.startsWith("edit")) {
            select(*view, "Beta");
            typeTitle(*view, " 2");
            // The row's text is read from the model, so this shows that the working copy changes
            // with each keystroke, before any Save.
            QCOMPARE(list->currentIndex().data().toString(), QString("Beta 2")); // the row follows the typing
            if (action == "edit+save") {
                view->detailView()->saveButton()->click();
            } else if (action == "edit+save other") {
                select(*view, "Gamma");
                // Save is clicked while Gamma is open, and Beta's pending rename is still expected
                // in the stored list.
                view->detailView()->saveButton()->click();
            }
        } else if (action == "alt+up") {
            select(*view, "Gamma");
            list->setFocus();
            // The list must hold focus for the key, and the current index stays on the moved row
            // rather than on the position it left.
            QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
            QCOMPARE(list->currentIndex().data().toString(), QString("Gamma")); // the keyboard stays with it
        } else if (action == "alt+down last") {
            select(*view, "Delta");
            // Delta is the last row; the expected lists for this row are unchanged.
            QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
        } else if (action == "search+alt+up") {
            view->setSearchText("TA"); // Beta and Delta
            QCOMPARE(list->model()->rowCount(), 2);
            select(*view, "Delta");
            QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
            // The search is cleared before the final checks so that filteredPrompts covers the
            // whole list again.
            view->setSearchText(QString());
        } else if (action.startsWith("delete") || action.startsWith("Delete")) {
            // The button and the list's Delete key ask the same question; a confirmed delete
            // shows the row that took the deleted one's place.
            const QString victim = action == "delete last" ? "Delta" : "Beta";
            const QString neighbour = "Gamma"; // after Beta, or before the last row Delta
            select(*view, victim);
            if (action.startsWith("Delete")) {
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Delete);
            } else {
                view->detailView()->deleteButton()->click();
            }
            QCOMPARE(titles(view->promptsManager().userPrompts()).size(), 4); // nothing gone before the answer
            // deleteConfirmation returns the open box, or null once it has closed, which is what
            // the cancel branch waits for.
            QMessageBox* box = view->detailView()->deleteConfirmation();
            QVERIFY(box && box->isVisible());
            QCOMPARE(box->text(), QString("Delete Prompt"));
            QVERIFY(box->informativeText().contains("cannot be undone"));
            if (action.endsWith("cancel")) {
                box->button(QMessageBox::Cancel)->click();
                QTRY_VERIFY(!view->detailView()->deleteConfirmation());
                QCOMPARE(view->detailView()->prompt().title, victim);
            } else {
                // The confirming button is found by object name, since the box is checked only for
                // its standard Cancel button.
                box->findChild<QPushButton*>("confirmDelete")->click();
                // The detail view may be replaced after a delete, so the check is polled and tests
                // for a non-null view before reading its prompt.
                QTRY_VERIFY(view->detailView() && view->detailView()->prompt().title == neighbour);
                QCOMPARE(list->currentIndex().data().toString(), neighbour);
            }
        } else if (action == "search+Delete") {
            view->setSearchText("fourth"); // found by its description only
            QCOMPARE(list->model()->rowCount(), 1);
            list->setCurrentIndex(list->model()->index(0, 0));
            QTest::keyClick(list, Qt::Key_Delete);
            QVERIFY(view->detailView() && view->detailView()->deleteConfirmation());
            // Deleting the only visible row leaves the filtered list empty, so the no-results
            // label must appear and no prompt is open.
            view->detailView()->deleteConfirmation()->findChild<QPushButton*>("confirmDelete")->click();
            QTRY_VERIFY(view->noResultsLabel()->isVisibleTo(view.get()));
            QVERIFY(!view->detailView()); // nothing left to show
            // The clear button empties the search and then hides itself.
            view->searchBar()->clearButton()->click();
            QVERIFY(!view->searchBar()->clearButton()->isVisibleTo(view.get()));
        } else {
            QFAIL("unknown action");
        }

        // The filtered list must equal the full working copy, which also shows that no search is
        // left active.
        QCOMPARE(titles(view->promptsManager().userPrompts()), shown);
        QCOMPARE(titles(view->filteredPrompts()), shown);
        QCOMPARE(pickerTitles(), stored);
        // Closing forgets what was not stored: the next window shows the stored list.
        view->close();
        // A reopened window reads the entry again, so unsaved additions and renames are gone and
        // saved ones remain.
        const auto reopened = openEditor();
        QCOMPARE(titles(reopened->promptsManager().userPrompts()), stored);
    }

    // Sixty prompts make the list scroll; searching "59" and scrolling to the bottom put the view
    // far from the top before Add.
    void addWhileSearchingShowsTheNewRowAtTheTop()
    {
        QList<UserPrompt> many;
        for (int i = 0; i < 60; ++i)
            many << UserPrompt(QStringLiteral("Prompt %1").arg(i), "x", "flag");
        store(many);
        const auto view = openEditor();
        view->setSearchText("59");
        view->listView()->scrollToBottom();
        view->addButton()->click();
        // Add clears the search, so all 61 rows come back, the new one at row 0 is current, and
        // the view scrolls until row 0 is under the point (10, 10).
        QCOMPARE(view->searchText(), QString());
        QCOMPARE(view->listView()->model()->rowCount(), 61);
        QCOMPARE(view->listView()->currentIndex().row(), 0);
        QTRY_COMPARE(view->listView()->indexAt(QPoint(10, 10)).row(), 0);
        QTRY_VERIFY(view->detailView()->titleField()->hasFocus()); // a new prompt wants its title first
    }

    // What the user types is kept as typed; a prompt without a title cannot be saved, and says why.
    void unusualTitles_data()
    {
        // One title per row, each added to a new prompt and saved as typed unless it is empty.
        QTest::addColumn<QString>("title");
        QTest::newRow("10 000 characters") << QString(10000, QChar('w'));
        QTest::newRow("empty") << QString();
        // Three spaces are not empty, so this row takes the save path and is stored as three
        // spaces, not trimmed.
        QTest::newRow("only blanks") << QString("   ");
        QTest::newRow("emoji") << QString::fromUtf8("Fix 🙂👍🏽 tone");
        QTest::newRow("right to left") << QString::fromUtf8("תקן דקדוק");
        QTest::newRow("mixed directions") << QString::fromUtf8("Fix العربية text");
    }
    // An empty title must leave Save disabled and show the hint; any other title must save and
    // come back from the store unchanged.
    void unusualTitles()
    {
        QFETCH(QString, title);
        const auto view = openEditor();
        view->addButton()->click();
        typeTitle(*view, title);
        PromptDetailView* detail = view->detailView();
        // The row paints whatever the title is.
        QVERIFY(!view->listView()->viewport()->grab().isNull());
        if (title.isEmpty()) {
            QVERIFY(!detail->saveButton()->isEnabled());
            // The hint is found by its text among the detail's visible labels, because it has no
            // accessor of its own.
            const QList<QLabel*> labels = detail->findChildren<QLabel*>();
            QVERIFY(std::any_of(labels.begin(), labels.end(),
                [](const QLabel* l) { return l->isVisible() && l->text() == "Add a title to save"; }));
            // The four seed prompts are still the only stored ones, so the untitled prompt never
            // reached the store.
            QCOMPARE(pickerTitles().size(), 4);
            return;
        }
        // The guard must outlive both polls below, or the indicator could vanish between them.
        const auto shortIndicator = showSavedLongEnoughToSee();
        detail->saveButton()->click();
        // The indicator is polled on and then off, so the check sees the whole "Saved!" display.
        QTRY_VERIFY(detail->isShowingSuccess()); // once on disk
        QTRY_VERIFY(!detail->isShowingSuccess());
        // A new prompt is first in the stored list, so its title is read from position 0.
        QCOMPARE(UserPromptsManager(**m_defaults).userPrompts().first().title, title);
    }

    // Where the settings cannot be written, Save says "Not saved" by its button and the window says
    // why; never "Saved!". The next save that reaches the disk clears both.
    void saveThatCannotBeWrittenSaysSo()
    {
        // The defaults file sits inside a "settings" folder that nothing has created yet.
        QTemporaryDir dir;
        const QString folder = dir.filePath("settings");
        UserDefaults defaults(folder + "/Quillo.conf");
        PromptsManagementView view(new UserPromptsManager(defaults));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The notice is found by object name because the view exposes no accessor for it.
        auto* notice = view.findChild<QLabel*>("notSavedPromptsNotice");
        QVERIFY(notice);
        view.addButton()->click();
        typeTitle(view, "Mine");

        // The prompt is typed before the folder is made unwritable, so only the save meets the
        // failure.
        QVERIFY(makeFolderUnwritable(folder));
        PromptDetailView* detail = view.detailView();
        const auto shortIndicator = showSavedLongEnoughToSee();
        detail->saveButton()->click();
        // Failure is polled because the save may finish asynchronously; success must stay off the
        // whole time.
        QTRY_VERIFY(detail->isShowingFailure());
        QVERIFY(!detail->isShowingSuccess());
        QVERIFY(notice->isVisible());

        // Replaces whatever is now at the folder path with a real directory, so the next save can
        // reach the disk.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        detail->saveButton()->click();
        QTRY_VERIFY(detail->isShowingSuccess());
        QVERIFY(!detail->isShowingFailure());
        QVERIFY(!notice->isVisible());
        // A manager built over the same defaults reads "Mine" first, so the second save really
        // stored the list.
        QCOMPARE(UserPromptsManager(defaults).userPrompts().first().title, QString("Mine"));
    }

    // A full disk: Save says "Not saved", never "Saved!", and the stored list stays whole (a
    // library's save once reported success there and left an empty file: every prompt was gone).
    void saveOnAFullDiskKeepsTheStoredList()
    {
        // Without a small file system to fill, the test is skipped with the reason the file system
        // gives.
        if (smallDisk.path().isEmpty())
            QSKIP(qPrintable("no small file system to fill: " + smallDisk.whyNot()));
        // The small file system is shared by the whole process, so it is cleared before use and
        // again by the guard however the test ends.
        smallDisk.clear();
        const auto cleared = qScopeGuard([] { smallDisk.clear(); });
        const QString path = smallDisk.path() + "/Quillo.conf";
        const QString listFile = smallDisk.path() + "/Quillo.userPrompts.json";
        // Thirty prompts whose instructions repeat six times make the list file larger than 4000
        // bytes, enough to fail to rewrite on a full disk.
        QList<UserPrompt> thirty;
        for (int i = 0; i < 30; ++i)
            thirty << UserPrompt(QStringLiteral("Prompt %1").arg(i),
                QStringLiteral("Instruction %1 ").arg(i).repeated(6), "flag");
        {
            UserDefaults defaults(path);
            UserPromptsManager writer(defaults);
            writer.setUserPrompts(thirty);
            writer.savePrompts();
            // Syncing makes sure the settings file is on disk before the bytes are read.
            QVERIFY(defaults.sync());
        }
        // The prompts live in their own JSON file beside the settings file; its bytes are kept to
        // compare after the failed save.
        const QByteArray listBefore = readFile(listFile);
        QVERIFY(listBefore.size() > 4000);

        UserDefaults defaults(path);
        PromptsManagementView view(new UserPromptsManager(defaults));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* notice = view.findChild<QLabel*>("notSavedPromptsNotice");
        QVERIFY(notice);
        select(view, "Prompt 3");
        typeTitle(view, " edited");
        // The disk is filled after the edit and before Save, so only the write meets the full
        // disk.
        QVERIFY(smallDisk.fill());
        PromptDetailView* detail = view.detailView();
        const auto shortIndicator = showSavedLongEnoughToSee();
        detail->saveButton()->click();
        QTRY_VERIFY(detail->isShowingFailure());
        QVERIFY(!detail->isShowingSuccess());
        QVERIFY(notice->isVisible());
        // The list file must be byte-for-byte as before: a failed save must not leave a shortened
        // or empty file.
        QCOMPARE(readFile(listFile), listBefore);

        // After a restart every prompt is there.
        QCOMPARE(UserPromptsManager(defaults).userPrompts().size(), 30);
        UserDefaults restarted(path);
        QCOMPARE(titles(UserPromptsManager(restarted).userPrompts()), titles(thirty));
    }

    // The stored value is JSON that stops partway, so it cannot be parsed.
    void unreadableStoredListIsShownAndKept()
    {
        const QString broken = QStringLiteral("[{\"title\": \"my prompt\", broken");
        (*m_defaults)->setString(UserPromptsManager::promptsKey, broken);
        const auto view = openEditor();
        QVERIFY(view->unreadableNotice()->isVisible());
        // The window falls back to a 24-prompt list whose first prompt is "Fix Grammar", and shows
        // the notice.
        QCOMPARE(view->promptsManager().userPrompts().size(), 24);
        // Editing alone writes nothing.
        typeTitle(*view, " 2");
        QCOMPARE((*m_defaults)->stringValue(UserPromptsManager::promptsKey), broken);
        view->detailView()->saveButton()->click();
        // Saving copies the unreadable text to the backup key before the prompt entry is
        // overwritten, so the text the user had is not lost.
        QCOMPARE((*m_defaults)->stringValue(UserPromptsManager::backupKey), broken);
        QCOMPARE(pickerTitles().first(), QString("Fix Grammar 2"));
        QTRY_VERIFY(!view->unreadableNotice()->isVisible()); // once the list is on disk
    }

    // Delta's symbol is kept through a save even though the icon button has to show something else
    // for it.
    void iconWithoutDrawingSurvivesAndChooserPicksByKeyboard()
    {
        const auto view = openEditor();
        select(*view, "Delta"); // "megaphone": no bundled drawing
        PromptDetailView* detail = view->detailView();
        QVERIFY(detail->iconButton()->accessibleName().contains("megaphone"));
        QVERIFY(!detail->iconButton()->icon().isNull()); // a neutral icon stands in
        typeTitle(*view, "!");
        detail->saveButton()->click();
        // The stored Delta, at position 3, keeps "megaphone" after the save.
        QCOMPARE(UserPromptsManager(**m_defaults).userPrompts().at(3).symbolName, QString("megaphone"));

        detail->iconButton()->click();
        SymbolPickerDialog* picker = detail->symbolPicker();
        QVERIFY(picker && picker->isVisible());
        // "glass" leaves two symbols in the grid; Down moves focus from the search field into the
        // grid, Right picks the second cell, and Return chooses it and closes the picker.
        QTest::keyClicks(picker->searchField(), "glass");
        QCOMPARE(picker->grid()->count(), 2); // the magnifying glasses
        QTest::keyClick(picker->searchField(), Qt::Key_Down);
        QCOMPARE(picker->focusWidget(), picker->grid());
        QTest::keyClick(picker->grid(), Qt::Key_Right);
        QTest::keyClick(picker->grid(), Qt::Key_Return);
        QTRY_VERIFY(!detail->symbolPicker());
        QCOMPARE(detail->prompt().symbolName, QString("magnifyingglass.circle.fill"));
        QCOMPARE(view->promptsManager().userPrompts().at(3).symbolName, QString("magnifyingglass.circle.fill"));
        // Choosing an icon changes only the working copy; the stored Delta keeps "megaphone" until
        // a Save.
        QCOMPARE(UserPromptsManager(**m_defaults).userPrompts().at(3).symbolName, QString("megaphone"));

        // Escape leaves the icon as it was.
        detail->iconButton()->click();
        // Escape closes the picker without choosing, so the symbol picked before stays.
        QTest::keyClick(detail->symbolPicker(), Qt::Key_Escape);
        QTRY_VERIFY(!detail->symbolPicker());
        QCOMPARE(detail->prompt().symbolName, QString("magnifyingglass.circle.fill"));
    }

    // A click on a row (another one, or the one already open) shows its prompt and leaves the
    // keyboard on the list, as the arrow keys do: Delete then asks to delete that prompt, as the
    // Delete button does, and the instruction stays as it was.
    void rowClickLeavesKeyboardOnList_data()
    {
        // Each row is a way to open a prompt and the title expected to show; "Alpha" is already
        // open when the window appears.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shown");
        QTest::newRow("click another row") << "click Gamma"
                                           << "Gamma";
        QTest::newRow("click the open row") << "click Alpha"
                                            << "Alpha";
        QTest::newRow("arrow key") << "Down"
                                   << "Beta";
    }

    // After the row changes by click or arrow, the list keeps focus, Delete reaches the list and
    // opens the confirmation, and the instruction text is unchanged.
    void rowClickLeavesKeyboardOnList()
    {
        QFETCH(QString, how);
        QFETCH(QString, shown);
        const auto view = openEditor();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        ManagedPromptListView* list = view->listView();
        // The keyboard in the open prompt's instruction, where the window puts it.
        QTRY_VERIFY(view->detailView() && view->detailView()->descriptionEditor()->hasFocus());
        if (how.startsWith("click")) {
            // The row is found through the id of the prompt at position 2 (Gamma) or 0 (Alpha),
            // and the click goes to the centre of that row's rectangle in the viewport.
            const int row = static_cast<ManagedPromptsModel*>(list->model())
                                ->rowOf(view->promptsManager().userPrompts().at(how.endsWith("Gamma") ? 2 : 0).id);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                list->visualRect(list->model()->index(row, 0)).center());
        } else {
            // Focus is given with a Tab reason, as keyboard navigation would give it, before Down
            // moves from Alpha to Beta.
            list->setFocus(Qt::TabFocusReason);
            QTest::keyClick(list, Qt::Key_Down);
        }
        QTRY_COMPARE(view->detailView()->prompt().title, shown);
        QCoreApplication::processEvents(); // the detail's own deferred focus request, if any
        QVERIFY(list->hasFocus());
        const QString instruction = view->detailView()->prompt().description;
        // The key is sent to the window, so it reaches whichever widget holds focus; only the list
        // having focus makes it open the confirmation.
        QTest::keyClick(view->windowHandle(), Qt::Key_Delete);
        QTRY_VERIFY(view->detailView()->deleteConfirmation());
        // Both the prompt and the editor's plain text must still hold the instruction, so the
        // Delete key did not act on the text.
        QCOMPARE(view->detailView()->prompt().description, instruction);
        QCOMPARE(view->detailView()->descriptionEditor()->toPlainText(), instruction);
    }

    // Return on the focused Save saves and leaves the keyboard there: a second Return saves
    // again, it never adds a prompt.
    void returnOnSaveKeepsTheKeyboardThere()
    {
        const FocusedButtonKeys buttonKeys; // the application's rule, as the shell installs it
        const auto view = openEditor();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->addButton()->click();
        // Adding moves focus to the title field, and that is polled before typing.
        QTRY_VERIFY(view->detailView()->titleField()->hasFocus()); // a new prompt wants its title first
        typeTitle(*view, "Mine");
        // Count after the add, so a Return that added another prompt would change it.
        const int count = int(view->promptsManager().userPrompts().size());
        QPushButton* save = view->detailView()->saveButton();
        save->setFocus(Qt::TabFocusReason);
        // After the first press the stored title is already "Mine", so the second press is checked
        // by focus staying on Save and by the count at the end.
        for (int press = 0; press < 2; ++press) {
            QTest::keyClick(view->windowHandle(), Qt::Key_Return);
            QTRY_COMPARE(UserPromptsManager(**m_defaults).userPrompts().first().title, QString("Mine"));
            QCOMPARE(QApplication::focusWidget(), save);
        }
        QCOMPARE(view->promptsManager().userPrompts().size(), count);
    }

    // textEdited is expected only for user edits; setting the same text again keeps the caret and
    // selection.
    void descriptionEditorKeepsCaretOnSameText()
    {
        PromptDescriptionEditor editor;
        QSignalSpy edits(&editor, &PromptDescriptionEditor::textEdited);
        editor.setText("one two three");
        QCOMPARE(edits.count(), 0); // set from outside: not an edit
        QTextCursor cursor = editor.textCursor();
        // Selects positions 4 to 7, the word "two", so typing "2" replaces it and gives "one 2
        // three".
        cursor.setPosition(4);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.setText("one two three");
        QCOMPARE(editor.textCursor().selectedText(), QString("two"));
        QTest::keyClicks(&editor, "2");
        QCOMPARE(edits.last().first().toString(), QString("one 2 three"));
        // The clipboard takes ownership of the mime data, so it is not deleted here; it holds both
        // HTML and plain text.
        auto* rich = new QMimeData;
        rich->setHtml("<b>bold</b> <i>text</i>");
        rich->setText("bold text");
        QApplication::clipboard()->setMimeData(rich);
        editor.paste();
        QVERIFY(editor.toPlainText().contains("bold text"));
        // "font-weight:700" is how the document's HTML marks bold, so its absence shows the paste
        // kept the plain text only.
        QVERIFY(!editor.document()->toHtml().contains("font-weight:700")); // the bold stayed behind
        QCOMPARE(edits.last().first().toString(), editor.toPlainText());
    }

    // Every control has a name a screen reader reads, and Tab reaches each of them; at the
    // default and a 150 % font nothing is cut off.
    void controlsNamedReachableAndUncut_data()
    {
        // The same checks run at the application's normal font size and at one and a half times
        // that size.
        QTest::addColumn<qreal>("fontScale");
        QTest::newRow("default font") << 1.0;
        QTest::newRow("font at 150 %") << 1.5;
    }
    void controlsNamedReachableAndUncut()
    {
        QFETCH(qreal, fontScale);
        // The guard scales the application font for this test; the prompt is saved so the success
        // indicator is on screen while sizes are measured.
        const ScaledApplicationFont font(fontScale);
        const auto shown = showSavedLongEnoughToSee();
        const auto view = openEditor();
        view->addButton()->click();
        typeTitle(*view, "A");
        view->detailView()->saveButton()->click();
        QTRY_VERIFY(view->detailView()->isShowingSuccess()); // saved, and the editor shows it

        QList<QWidget*> reached;
        QWidget* start = view->searchBar()->field();
        QWidget* widget = start;
        // Walks the focus chain once round from the search field, keeping each visible, enabled
        // widget that Tab can reach.
        do {
            if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled())
                reached << widget;
            widget = widget->nextInFocusChain();
        } while (widget != start);
        PromptDetailView* detail = view->detailView();
        // Each listed control must be reachable by Tab; a failure prints the control's accessible
        // name.
        for (QWidget* control : QList<QWidget*>{view->addButton(), view->listView(), detail->titleField(),
                 detail->iconButton(), detail->descriptionEditor(), detail->deleteButton(), detail->saveButton()})
            QVERIFY2(reached.contains(control), qPrintable(control->accessibleName()));
        for (QWidget* control : reached) {
            // Each reached widget must have an accessible name that is not blank after trimming.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).trimmed().isEmpty(),
                control->metaObject()->className());
        }
        // Only visible labels and buttons are measured; each must be at least as wide and tall as
        // its minimum size hint, so its text is not clipped.
        for (const QWidget* control : view->findChildren<QWidget*>()) {
            if (!control->isVisible()
                || !(qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractButton*>(control)))
                continue;
            const QString what = QStringLiteral("%1 \"%2\"")
                                     .arg(control->metaObject()->className(),
                                         qobject_cast<const QLabel*>(control)
                                             ? static_cast<const QLabel*>(control)->text()
                                             : static_cast<const QAbstractButton*>(control)->text());
            QVERIFY2(control->width() >= control->minimumSizeHint().width(), qPrintable(what));
            QVERIFY2(control->height() >= control->minimumSizeHint().height(), qPrintable(what));
        }
        // The list's rows name their prompts.
        QCOMPARE(view->listView()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QString("A"));
    }
};

// A QApplication-based main, since the tests show real windows and use the clipboard.
QTEST_MAIN(TestPromptsEditor)
#include "tst_promptseditor.moc"
