#include "RoundedShape.h"
#include "FixRoadFakes.h"

#include "FakeTextServices.h"
#include "FocusRings.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "GeneratedTextPreview.h"
#include "LoadingRingWindow.h"
#include "RingAnimation.h"
#include "ModernChatInput.h"
#include "PickerViews.h"
#include "PlainTextEditorView.h"
#include "PromptPickerController.h"
#include "PromptListModel.h"
#include "PromptListView.h"
#include "PromptRowDelegate.h"
#include "SearchFieldView.h"
#include "SuggestionView.h"
#include "SuggestionViewModel.h"
#include "TextFixController.h"
#include "UserPromptsManager.h"
#include "FloatingPanel.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>
#include <QToolButton>

#include <cmath>

// The picker as the user drives it (offscreen): typing filters, keys and clicks run prompts and
// close the panel, reply mode goes from message to preview to copy, and the panel's opening.
namespace {

struct FixCall {
    QString text;
    QString instruction;
    bool replyMode = false;
    TextFixController::Completion completion;
    TextFixController::Failure failure;
};

} // namespace

class TestPicker : public QObject, public SuggestionActions {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    QList<FixCall> m_fixes;
    QStringList m_events; // "close"
    RecordingAnalytics m_analytics;
    FakePaster m_paster;

    void triggerFix(const SuggestionView&, const QString& text, const QString& instruction, bool replyMode,
        TextFixController::Completion completion, TextFixController::Failure failure) override
    {
        m_fixes.append({text, instruction, replyMode, completion, failure});
    }
    void closePanelOf(const SuggestionView&) override { m_events << "close"; }

    SuggestionView::Options options()
    {
        SuggestionView::Options h;
        h.paster = &m_paster;
        h.analytics = &m_analytics;
        h.makeEditor = [](QWidget* parent) { return new PlainTextEditorView(parent); };
        h.sourceAppName = "Text Editor";
        h.defaults = m_defaults.get();
        return h;
    }

    // A controller's options on a 1920 x 1080 screen, with the test's analytics and defaults.
    PromptPickerController::Options controllerOptions()
    {
        PromptPickerController::Options options;
        options.screenGeometry = [] { return QRect(0, 0, 1920, 1080); };
        options.makeEditor = [](QWidget* parent) { return new PlainTextEditorView(parent); };
        options.analytics = &m_analytics;
        options.defaults = m_defaults.get();
        return options;
    }

    std::unique_ptr<SuggestionView> showPicker(bool replyMode, const QString& selected = "the text")
    {
        auto view = std::make_unique<SuggestionView>(QString(), selected, replyMode, this, options());
        if (!replyMode)
            view->resize(280, 230);
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get());
        return view;
    }

    static QString description(const QString& title)
    {
        for (const UserPrompt& prompt : UserPrompt::defaultPrompts())
            if (prompt.title == title)
                return prompt.description;
        return {};
    }

    static int rowCount(const SuggestionView* view) { return view->promptModel()->rowCount(); }
    // The row the picker selected: the list has no current row (one would read as focused).
    static int currentRow(const SuggestionView* view)
    {
        const QModelIndexList rows = view->promptList()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }

    // The rows the list shows whole, top to bottom.
    static QList<int> rowsInView(const PromptListView* list)
    {
        QList<int> rows;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0))))
                rows << row;
        return rows;
    }

    static void saveScreenshot(QWidget* widget, const QString& name)
    {
        const QString dir = qEnvironmentVariable("QUILLO_SCREENSHOTS");
        if (!dir.isEmpty())
            widget->grab().save(dir + '/' + name + ".png");
    }

    // Shows the window and makes it the active one, as a user's click on it would.
    static bool activate(QWidget& window)
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

private slots:
    void initTestCase() { Timings::setCurrent(Timings::fast()); }

    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QString(QTest::currentTestFunction()) + ".conf"));
        m_fixes.clear();
        m_events.clear();
        m_analytics.events.clear();
        m_paster.copies.clear();
    }

    void typingFiltersAndKeysRunTheSelection()
    {
        auto view = showPicker(false);
        QCOMPARE(m_analytics.events, QStringList{"Show popup"});
        QCOMPARE(rowCount(view.get()), 24);
        saveScreenshot(view.get(), "picker-picking");
        QLineEdit* field = view->searchField()->lineEdit();
        QTRY_VERIFY(view->searchField()->isMonitoring());
        QTest::keyClicks(field, "transl");
        QCOMPARE(rowCount(view.get()), 8);
        QCOMPARE(view->viewModel()->selectedIndex(), 0);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(currentRow(view.get()), 1);
        QVERIFY(!view->promptList()->currentIndex().isValid()); // else read as focused
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_fixes.size(), 1);
        QCOMPARE(m_fixes.first().text, QString("the text"));
        QCOMPARE(m_fixes.first().instruction, description("Translate to Chinese"));
        QVERIFY(!m_fixes.first().replyMode);
        QTRY_COMPARE(m_events, QStringList{"close"});
        // The list's search is what was typed; typing put the selection back on the first row.
        QCOMPARE(view->viewModel()->searchText(), QString("transl"));
    }

    void clickingARowRunsIt()
    {
        auto view = showPicker(false);
        PromptListView* list = view->promptList();
        const QModelIndex row = view->promptModel()->index(2);
        QCOMPARE(row.data(PromptListModel::SymbolNameRole).toString(), QString("list.bullet"));
        // The pointer over the row fades its highlight in; a click selects and runs it.
        QTest::mouseMove(list->viewport(), list->visualRect(row).center());
        QTRY_COMPARE(list->hoverProgress(2), 1.0);
        QCOMPARE(list->hoverProgress(1), 0.0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        QCOMPARE(view->viewModel()->selectedIndex(), 2);
        QCOMPARE(m_fixes.size(), 1);
        QCOMPARE(m_fixes.first().instruction, description("Convert to Bullet Points"));
        QTRY_COMPARE(m_events, QStringList{"close"});
    }

    // Tab reaches the list as it reaches every control of the picker; there the arrows choose, and
    // Return runs the chosen prompt as in the search field (Escape closes).
    void listIsATabStop_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("runs");
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    }
    void listIsATabStop()
    {
        QFETCH(int, key);
        QFETCH(bool, runs);
        auto view = showPicker(false);
        QVERIFY(activate(*view));
        QLineEdit* field = view->searchField()->lineEdit();
        QTRY_VERIFY(view->searchField()->isMonitoring());
        QTest::keyClick(field, Qt::Key_Down); // the arrows still work from the field
        PromptListView* list = view->promptList();
        for (int press = 0; press < 4 && !list->hasFocus(); ++press)
            QTest::keyClick(view->windowHandle(), Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QCOMPARE(currentRow(view.get()), 1);
        QCOMPARE(list->currentIndex().row(), 1); // the row a screen reader hears is the chosen one
        QTest::keyClick(view->windowHandle(), Qt::Key_Down);
        QTest::keyClick(view->windowHandle(), Qt::Key_Down);
        QTest::keyClick(view->windowHandle(), Qt::Key_Up);
        QCOMPARE(currentRow(view.get()), 2);
        QCOMPARE(list->currentIndex().row(), 2);
        QTest::keyClick(view->windowHandle(), Qt::Key(key));
        QTRY_COMPARE(m_events, QStringList{"close"});
        QCOMPARE(m_fixes.size(), runs ? 1 : 0);
        if (runs)
            QCOMPARE(m_fixes.first().instruction, description("Convert to Bullet Points"));
    }

    // Whatever moves the choice, from the search field or from the list, the row shown as chosen is
    // the one Return runs, and it is in view; typing in the list types into the search. `pages`: the
    // expected row is that many pages from the first row (from the last when negative), the title is
    // then unset. A wheel that scrolls the choice out of view moves it to the nearest row in view,
    // which the table gives as "first in view" or "last in view"; a small one leaves it in place.
    void returnRunsTheRowShown_data()
    {
        QTest::addColumn<bool>("fromList");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("search");
        const auto row = [](const char* name, bool fromList, const QStringList& keys, const QString& title,
                             int pages = 0, const QString& search = {}) {
            QTest::newRow(name) << fromList << keys << title << pages << search;
        };
        row("field: Down Down", false, {"Down", "Down"}, "Convert to Bullet Points");
        row("field: Up wraps", false, {"Up"}, "Make More Selling");
        row("field: Page Down", false, {"PgDown"}, {}, 1);
        row("field: Page Down, Page Up", false, {"PgDown", "PgUp"}, "Fix Grammar");
        row("field: End edits the text", false, {"Down", "End", "Home"}, "Improve Writing");
        row("field: wheel", false, {"Down", "wheel"}, "first in view");
        row("field: a little wheel", false, {"Down", "Down", "wheel a little"}, "Convert to Bullet Points");
        row("field: letters filter", false, {"j", "a", "p"}, "Translate to Japanese", 0, "jap");
        row("list: Down", true, {"Down"}, "Improve Writing");
        row("list: Up wraps", true, {"Up"}, "Make More Selling");
        row("list: End", true, {"End"}, "Make More Selling");
        row("list: End, Home", true, {"End", "Home"}, "Fix Grammar");
        row("list: Page Down", true, {"PgDown"}, {}, 1);
        row("list: End, Page Up", true, {"End", "PgUp"}, {}, -1);
        row("list: Ctrl+End", true, {"Ctrl+End"}, "Make More Selling");
        row("list: wheel", true, {"Down", "wheel"}, "first in view");
        row("list: End, wheel up", true, {"End", "wheel up"}, "last in view");
        row("list: letters filter", true, {"j", "a", "p"}, "Translate to Japanese", 0, "jap");
        row("list: a letter, then Backspace", true, {"x", "Backspace", "Down"}, "Improve Writing");
    }
    void returnRunsTheRowShown()
    {
        QFETCH(bool, fromList);
        QFETCH(QStringList, keys);
        QFETCH(QString, title);
        QFETCH(int, pages);
        QFETCH(QString, search);
        auto view = showPicker(false);
        QVERIFY(activate(*view));
        QTRY_VERIFY(view->searchField()->isMonitoring());
        PromptListView* list = view->promptList();
        QWindow* window = view->windowHandle();
        for (int press = 0; fromList && press < 4 && !list->hasFocus(); ++press)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(list->hasFocus(), fromList);
        for (const QString& key : std::as_const(keys)) {
            if (key.startsWith("wheel")) {
                const bool up = key == "wheel up";
                const int delta = key == "wheel a little" ? 24 : 240;           // a fifth of a notch, two notches
                QTRY_VERIFY(rowsInView(list).contains(currentRow(view.get()))); // the keys' scroll is over
                const int scrolled = list->verticalScrollBar()->value();
                const QPointF at = list->viewport()->rect().center();
                QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), {}, QPoint(0, up ? delta : -delta),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(list->viewport(), &wheel);
                QVERIFY(
                    up ? list->verticalScrollBar()->value() < scrolled : list->verticalScrollBar()->value() > scrolled);
            } else if (key.size() == 1) {
                QTest::keyClick(window, key.at(0).toLatin1());
            } else {
                const QKeyCombination combination = QKeySequence::fromString(key, QKeySequence::PortableText)[0];
                QVERIFY2(combination.key() != Qt::Key_unknown && combination.key() != 0, qPrintable(key));
                QTest::keyClick(window, combination.key(), combination.keyboardModifiers());
            }
        }
        const int pageRows = list->rowsPerPage();
        QVERIFY(pageRows > 1 && pageRows < 12);
        if (pages != 0)
            title = UserPrompt::defaultPrompts().at(pages > 0 ? pages * pageRows : 23 + pages * pageRows).title;
        const int shown = currentRow(view.get());
        QVERIFY(shown >= 0);
        QTRY_VERIFY2(rowsInView(list).contains(shown), qPrintable(QString::number(shown)));
        if (title == "first in view" || title == "last in view") {
            const QList<int> inView = rowsInView(list);
            title = UserPrompt::defaultPrompts().at(title == "first in view" ? inView.first() : inView.last()).title;
        }
        QCOMPARE(view->promptModel()->index(shown).data(Qt::DisplayRole).toString(), title);
        QCOMPARE(view->searchField()->searchText(), search);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(m_fixes.size(), 1);
        QCOMPARE(m_fixes.first().instruction, description(title));
        QTRY_COMPARE(m_events, QStringList{"close"});
    }

    void unmatchedSearchRunsTheTypedInstruction()
    {
        auto view = showPicker(false);
        QLineEdit* field = view->searchField()->lineEdit();
        QTRY_VERIFY(view->searchField()->isMonitoring());
        QTest::keyClicks(field, "make it rhyme");
        QCOMPARE(rowCount(view.get()), 0);
        QVERIFY(!view->promptList()->isVisible());
        QVERIFY(view->customPromptView()->isVisible());
        QCOMPARE(view->customPromptView()->customPrompt(), QString("make it rhyme"));
        QCOMPARE(view->customPromptView()->shownText(), QString("make it rhyme")); // the row has room for it
        saveScreenshot(view.get(), "picker-custom-prompt");
        QTest::keyClick(field, Qt::Key_Down); // nothing to move on: no failure
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_fixes.size(), 1);
        QCOMPARE(m_fixes.first().instruction, QString("make it rhyme"));
    }

    void escapeClosesWithoutAFix()
    {
        auto view = showPicker(false);
        QTRY_VERIFY(view->searchField()->isMonitoring());
        QTest::keyClick(view->searchField()->lineEdit(), Qt::Key_Escape);
        QTRY_VERIFY(m_events.contains("close"));
        QVERIFY(m_fixes.isEmpty());
    }

    void unknownSymbolShowsTheWand()
    {
        UserPromptsManager store(*m_defaults);
        store.setUserPrompts({UserPrompt("Mine", "Do it.", "sparkles.nowhere"), UserPrompt("Bold", "Go.", "bolt")});
        store.savePrompts();
        auto view = showPicker(false);
        const PromptListModel* model = view->promptModel();
        QCOMPARE(model->index(0).data(PromptListModel::SymbolNameRole).toString(), PromptListModel::fallbackSymbol);
        QCOMPARE(model->index(1).data(PromptListModel::SymbolNameRole).toString(), QString("bolt"));
    }

    // What a screen reader sees: a list whose rows are named by their titles and whose selected
    // row follows Up and Down (wrap-around included) and the search.
    void listExposesTheSelectedRow()
    {
        auto view = showPicker(false);
        // No screen reader runs here, so nothing tells a list's interface that its rows changed
        // (a reader is told, and asks again): ask for a fresh one each time.
        const auto listInterface = [&] {
            QAccessible::deleteAccessibleInterface(
                QAccessible::uniqueId(QAccessible::queryAccessibleInterface(view->promptList())));
            return QAccessible::queryAccessibleInterface(view->promptList());
        };
        const auto selectedNames = [&] {
            QAccessibleInterface* list = listInterface();
            QStringList names;
            for (int i = 0; i < list->childCount(); ++i) {
                if (list->child(i)->state().selected)
                    names << list->child(i)->text(QAccessible::Name);
            }
            return names;
        };
        QAccessibleInterface* list = listInterface();
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 24);
        QCOMPARE(list->child(0)->role(), QAccessible::ListItem);
        QCOMPARE(selectedNames(), QStringList{"Fix Grammar"});
        QLineEdit* field = view->searchField()->lineEdit();
        QTRY_VERIFY(view->searchField()->isMonitoring());
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(currentRow(view.get()), 1);
        QCOMPARE(selectedNames(), QStringList{"Improve Writing"});
        QTest::keyClick(field, Qt::Key_Up);
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(currentRow(view.get()), 23);
        QCOMPARE(selectedNames(), QStringList{"Make More Selling"});
        // The selected row is scrolled into sight (the spacing below it need not be).
        const auto selectedRowShows = [&] {
            const QRect item = view->promptList()->visualRect(
                view->promptList()->model()->index(currentRow(view.get()), 0));
            return view->promptList()->viewport()->rect().contains(
                item.adjusted(0, 0, 0, -PromptRowDelegate::rowSpacing));
        };
        QVERIFY(!selectedRowShows());
        QTRY_VERIFY(selectedRowShows());
        saveScreenshot(view.get(), "picker-last-row");
        QTest::keyClicks(field, "german");
        QCOMPARE(listInterface()->childCount(), 1);
        QCOMPARE(currentRow(view.get()), 0);
        QCOMPARE(selectedNames(), QStringList{"Translate to German"});
    }

    // The typed instruction is elided only when it does not fit the row at its font.
    void customPromptIsElidedOnlyWhenItDoesNotFit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("spare"); // the label's width less the text's
        QTest::addColumn<bool>("whole");
        QTest::newRow("as wide as the text") << "make it rhyme" << 0 << true;
        QTest::newRow("wider") << "make it rhyme" << 120 << true;
        QTest::newRow("a pixel short") << "make it rhyme" << -1 << false;
        QTest::newRow("long instruction")
            << QString("rewrite this as a sonnet about autumn rain").repeated(3) << -200 << false;
    }

    void customPromptIsElidedOnlyWhenItDoesNotFit()
    {
        QFETCH(QString, text);
        QFETCH(int, spare);
        QFETCH(bool, whole);
        CustomPromptView view(false);
        view.setCustomPrompt(text);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QLabel* label = view.textLabel();
        const int wanted = qCeil(QFontMetricsF(label->font()).horizontalAdvance(text)) + spare;
        view.resize(view.width() + wanted - label->contentsRect().width(), view.height());
        QTRY_COMPARE(label->contentsRect().width(), wanted);
        QCOMPARE(view.customPrompt(), text);
        if (whole) {
            QCOMPARE(view.shownText(), text);
        } else {
            QVERIFY(view.shownText().endsWith(QChar(0x2026)));
            QVERIFY(QFontMetricsF(label->font()).horizontalAdvance(view.shownText()) <= wanted);
        }
    }

    void replyModeFromMessageToCopy()
    {
        auto view = showPicker(true, "  ");
        QCOMPARE(view->size(), QSize(400, 120));
        QVERIFY(view->chatInput()->isVisible());
        QVERIFY(!view->preview()->isVisible());
        saveScreenshot(view.get(), "picker-reply-input");
        QLineEdit* field = view->chatInput()->lineEdit();
        QTest::keyClicks(field, "answer politely");
        QCOMPARE(view->viewModel()->searchText(), QString()); // the message never filters the list
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_fixes.size(), 1);
        QCOMPARE(m_fixes.first().text, QString("  "));
        QCOMPARE(m_fixes.first().instruction, QString("answer politely"));
        QVERIFY(m_fixes.first().replyMode);
        QVERIFY(view->isLoading());
        QVERIFY(!view->showInput());
        QVERIFY(view->preview()->isVisible());
        QCOMPARE(view->size(), QSize(400, 120));

        m_fixes.first().completion("Dear Anna,\nthank you.");
        QCOMPARE(view->generatedText(), QString("Dear Anna,\nthank you."));
        QVERIFY(!view->isLoading());
        QCOMPARE(view->size(), QSize(400, 250));
        QVERIFY(view->copyButton()->isVisible());
        saveScreenshot(view.get(), "picker-reply-done");

        // An edit in the preview is what both copy buttons copy.
        auto* editor = qobject_cast<PlainTextEditorView*>(view->preview()->editor());
        QVERIFY(editor);
        editor->editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor->editor(), " Bye");
        QCOMPARE(view->editableGeneratedText(), QString("Dear Anna,\nthank you. Bye"));
        QTest::mouseClick(view->copyButton(), Qt::LeftButton);
        QVERIFY(view->copyButton()->hasCopied());
        QCOMPARE(m_paster.copies, QStringList{"Dear Anna,\nthank you. Bye"});
        QTRY_VERIFY(m_events.contains("close"));
    }

    void editorCopyButtonCopiesAndCloses()
    {
        auto view = showPicker(true, "");
        view->sendReplyMessage();
        m_fixes.first().completion("Reply text");
        emit view->preview()->editor()->copyText("Reply text, edited");
        QCOMPARE(m_paster.copies, QStringList{"Reply text, edited"});
        QTRY_VERIFY(m_events.contains("close"));
    }

    void replyFailureBringsTheMessageBack()
    {
        auto view = showPicker(true, "");
        QTest::keyClicks(view->chatInput()->lineEdit(), "hello");
        view->sendReplyMessage();
        m_fixes.first().failure("The fix took too long. Nothing was changed.");
        QVERIFY(!view->isLoading());
        QVERIFY(view->showInput());
        QVERIFY(view->chatInput()->isVisible());
        QCOMPARE(view->chatInput()->text(), QString("hello"));
        QCOMPARE(view->preview()->loadingView()->message(), QString("The fix took too long. Nothing was changed."));
        QVERIFY(!view->generatedText());
        // Trying again sends the same message.
        QTest::mouseClick(view->chatInput()->sendButton(), Qt::LeftButton);
        QCOMPARE(m_fixes.size(), 2);
        QCOMPARE(m_fixes.last().instruction, QString("hello"));
    }

    // Reply mode is no keyboard trap: Escape closes it in every state, and Tab reaches every
    // control on screen (and nothing hidden), each with a name and a visible focus.
    void replyModeKeyboard_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("controls"); // accessible names Tab must reach
        QTest::newRow("typing") << "input" << QStringList{"Close", "Send", "Type your message"};
        QTest::newRow("waiting") << "loading" << QStringList{"Close"};
        QTest::newRow("reply shown") << "done" << QStringList{"Close", "Reply text", "Copy to Clipboard"};
    }
    void replyModeKeyboard()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, controls);
        const FocusRings rings; // as the shell installs it
        auto view = showPicker(true, "");
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTest::keyClicks(view->chatInput()->lineEdit(), "hello");
        if (state != "input")
            QTest::keyClick(view->chatInput()->lineEdit(), Qt::Key_Return);
        if (state == "done")
            m_fixes.first().completion("Dear Anna");
        QTRY_VERIFY(QApplication::focusWidget() && view->isAncestorOf(QApplication::focusWidget()));

        QStringList reached;
        for (int i = 0; i < 2 * (controls.size() + 2); ++i) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused, Qt::Key_Tab);
            focused = QApplication::focusWidget();
            QVERIFY2(focused && view->isAncestorOf(focused) && focused->isVisible(),
                qPrintable(QString("focus went to %1").arg(focused ? focused->metaObject()->className() : "nothing")));
            const QString name = focused->accessibleName();
            QVERIFY2(!name.isEmpty(), focused->metaObject()->className());
            if (!reached.contains(name))
                reached << name;
            // Its focus shows: the window draws it differently without it (the application's
            // ring lies over the window, around the control).
            const QRect around =
                QRect(focused->mapTo(view.get(), QPoint(0, 0)), focused->size()).adjusted(-2, -2, 2, 2);
            const QImage withFocus = view->grab(around).toImage();
            focused->clearFocus();
            const QImage without = view->grab(around).toImage();
            focused->setFocus(Qt::TabFocusReason);
            QVERIFY2(withFocus != without, qPrintable(name + " shows no focus"));
        }
        std::sort(reached.begin(), reached.end());
        std::sort(controls.begin(), controls.end());
        QCOMPARE(reached, controls);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(m_events, QStringList{"close"});
        QCOMPARE(m_fixes.size(), state == "input" ? 0 : 1);
    }

    void pickingPanelClosesWhenItLosesTheFocus_data()
    {
        QTest::addColumn<bool>("replyMode");
        QTest::newRow("picking") << false;
        QTest::newRow("reply") << true;
    }

    void pickingPanelClosesWhenItLosesTheFocus()
    {
        QFETCH(bool, replyMode);
        FloatingPanel panel(QRect(100, 100, 280, 230));
        panel.setReplyMode(replyMode);
        QSignalSpy closed(&panel, &FloatingPanel::closed);
        panel.orderFrontAndMakeKey();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QWidget other;
        QVERIFY(activate(other));
        if (!replyMode)
            QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(closed.count(), replyMode ? 0 : 1);
        QCOMPARE(panel.isVisible(), replyMode);
    }

    // The window manager takes the focus for a moment as the panel maps (or the application learns
    // of a focus change late, under load): a picker that has the focus back in time stays open.
    void pickerThatGetsTheFocusBackStaysOpen()
    {
        Timings timings = Timings::fast();
        timings.pickerFocusGraceMs = 60000; // far longer than the test takes to give it back
        Timings::setCurrent(timings);
        FloatingPanel panel(QRect(100, 100, 280, 230));
        QSignalSpy closed(&panel, &FloatingPanel::closed);
        panel.orderFrontAndMakeKey();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QWidget other;
        QVERIFY(activate(other));
        QCOMPARE(closed.count(), 0); // not yet
        QVERIFY(activate(panel));
        Timings::setCurrent(Timings::fast());
        QCOMPARE(closed.count(), 0);
        QVERIFY(panel.isVisible());
        // Lost for good, it closes once the grace is over.
        QVERIFY(activate(other));
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!panel.isVisible());
    }

    void panelIsCutToTheMaterialWithoutCompositing()
    {
        FakeWindowSystem windows;
        windows.compositing = false;
        FloatingPanel panel(QRect(100, 100, 280, 230), &windows);
        auto* view = new SuggestionView(QString(), "text", false, this, options());
        panel.setContentView(view);
        panel.setShapeProvider([view](qreal scale) { return view->shape(scale); });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Cut in device pixels: the material sits 10 px inside the panel on the top, left and right.
        const qreal scale = panel.devicePixelRatioF();
        const auto shape = [&] { return windows.shapes.value(quint64(panel.winId())); };
        const auto pixels = [scale](const QRect& r) {
            return QRectF(QPointF(r.topLeft()) * scale, QSizeF(r.size()) * scale).toRect();
        };
        QTRY_COMPARE(shape().boundingRect(), pixels(QRect(10, 10, 260, 220)));
        QVERIFY(panel.mask().isEmpty());
        QVERIFY(!shape().contains((QPointF(11, 11) * scale).toPoint())); // the rounded corner is cut away
        QVERIFY(shape().contains((QPointF(140, 100) * scale).toPoint()));
        const QStringList strays = roundedCornerStrays(shape(), pixels(QRect(10, 10, 260, 220)), 16 * scale);
        QVERIFY2(strays.isEmpty(), qPrintable("rows off the arc: " + strays.join(", ")));
    }

    void openingThePicker()
    {
        FakePaster paster;
        TextFixController fix(paster, std::nullopt, TextFixController::Services{.defaults = m_defaults.get()});
        fix.setCollectedContext("context of an earlier window");
        FakeContextSource context;
        PromptPickerController::Options options = controllerOptions();
        FakeWindowSystem windows;
        options.windows = &windows;
        PromptPickerController picker(fix, paster, context, options);
        CapturedSelection selection;
        selection.window.id = 0x1200003;
        selection.window.appName = "Text Editor";
        auto open = [&](const QString& text) {
            selection.text = text;
            picker.openOnSelection(selection);
        };

        QVERIFY(picker.startOpening());
        QVERIFY(!picker.startOpening()); // the shortcut again while the selection is read: no second read
        open("some words");
        QPointer<FloatingPanel> first = picker.panel();
        QVERIFY(first);
        QVERIFY(!first->isReplyMode());
        QCOMPARE(first->geometry(), QRect(810, 85, 280, 230));
        QTRY_COMPARE(windows.onAllDesktops, QList<quint64>{quint64(first->winId())}); // every workspace
        QCOMPARE(fix.collectedContext(), QString());                                  // cleared on every opening
        QVERIFY(context.walks.isEmpty());
        // The shortcut again: the open panel comes forward, nothing is read.
        QVERIFY(!picker.startOpening());
        QCOMPARE(picker.panel(), first.data());
        picker.closePanel();
        QTRY_VERIFY(!first);
        QVERIFY(!picker.panel());

        // Blanks only: reply mode, and the source window's text becomes the context (read twice).
        QVERIFY(picker.startOpening());
        open("  \n ");
        QVERIFY(picker.panel()->isReplyMode());
        QCOMPARE(picker.panel()->geometry().topLeft(), QPoint(750, 68));
        auto* view = qobject_cast<SuggestionView*>(picker.panel()->contentView());
        QCOMPARE(view->selectedText(), QString("  \n "));
        QTRY_COMPARE(context.walks.size(), 2);
        QCOMPARE(context.sources, (QList<quint64>{0x1200003, 0x1200003}));
        context.walks.at(0)(FakeContextSource::records({"Hello", "", "How are you?"}));
        QCOMPARE(fix.collectedContext(), QString("Hello\n\nHow are you?"));
        context.walks.at(1)(std::nullopt); // a failed second read keeps the first
        QCOMPARE(fix.collectedContext(), QString("Hello\n\nHow are you?"));
        picker.closePanel();

        // A read that ends after the next opening belongs to the earlier window.
        QTRY_VERIFY(!picker.panel());
        QVERIFY(picker.startOpening());
        open(QString());
        QTRY_COMPARE(context.walks.size(), 4);
        picker.closePanel();
        QTRY_VERIFY(!picker.panel());
        QVERIFY(picker.startOpening());
        open("text");
        context.walks.at(2)(FakeContextSource::records({"stale"}));
        QCOMPARE(fix.collectedContext(), QString());
        picker.closePanel();

        // A re-read that reached less of the window (an application slow to answer) never replaces
        // a fuller read of the same opening; a fuller one does.
        QString kept;
        const auto replyOpening = [&](const QStringList& firstRead, const QStringList& secondRead) {
            kept = QStringLiteral("not read");
            const qsizetype before = context.walks.size();
            QTRY_VERIFY(!picker.panel());
            QVERIFY(picker.startOpening());
            open(QString());
            QTRY_COMPARE(context.walks.size(), before + 2);
            context.walks.at(before)(FakeContextSource::records(firstRead));
            context.walks.at(before + 1)(FakeContextSource::records(secondRead));
            kept = fix.collectedContext();
            picker.closePanel();
        };
        replyOpening({"Hello", "How are you?"}, {"", ""});
        QCOMPARE(kept, QString("Hello\nHow are you?"));
        replyOpening({"Hello"}, {"Hello", "How are you?"});
        QCOMPARE(kept, QString("Hello\nHow are you?"));
    }

    // The picker key again once the user went to another window, while the picker waits out its
    // focus grace: a new picker is read for that window, and the old one neither comes back nor
    // takes the focus (the keys typed next go where the user is).
    void pickerKeyAfterLeavingThePickerOpensANewOne()
    {
        Timings timings = Timings::fast();
        timings.pickerFocusGraceMs = 60000;  // the press comes well within it
        timings.pickerFocusRepeatMs = 60000; // the picker's second take of the focus stays out of it
        Timings::setCurrent(timings);
        FakePaster paster;
        TextFixController fix(paster, std::nullopt, TextFixController::Services{.defaults = m_defaults.get()});
        FakeContextSource context;
        PromptPickerController::Options options = controllerOptions();
        PromptPickerController picker(fix, paster, context, options);
        CapturedSelection selection;
        selection.text = QStringLiteral("first words");
        QVERIFY(picker.startOpening());
        picker.openOnSelection(selection);
        QPointer<FloatingPanel> first = picker.panel();
        QTRY_VERIFY(first && first->isActiveWindow()); // it shows once the event loop runs

        // Still active: the key again brings it forward and reads nothing.
        QVERIFY(!picker.startOpening());
        QCOMPARE(picker.panel(), first.data());

        QWidget editor;
        QVERIFY(activate(editor));
        QVERIFY(first && first->isVisible()); // waiting out its grace
        QVERIFY(picker.startOpening());
        QVERIFY(!first || !first->isVisible());
        QVERIFY(!picker.panel());
        QCOMPARE(QApplication::activeWindow(), &editor);
        selection.text = QStringLiteral("other words");
        picker.openOnSelection(selection);
        QVERIFY(picker.panel());
        QCOMPARE(qobject_cast<SuggestionView*>(picker.panel()->contentView())->selectedText(), QString("other words"));
        Timings::setCurrent(Timings::fast());
        picker.closePanel();
    }

    // A click and the picker key at once: the key is handled before the window manager moves the
    // focus, with the press still unread on its own connection. A press outside the picker since it
    // last became the active window tells that the user left it: a new picker is read for. One on
    // the picker does not, nor one around the reply panel, which stays open on purpose.
    void pickerKeyRightAfterAPress_data()
    {
        QTest::addColumn<bool>("replyMode");
        QTest::addColumn<bool>("outside");
        QTest::addColumn<bool>("backToPicker"); // the picker became the active window again since
        QTest::addColumn<bool>("opensNew");
        QTest::newRow("outside the picker") << false << true << false << true;
        QTest::newRow("on the picker") << false << false << false << false;
        QTest::newRow("outside, then back to the picker") << false << true << true << false;
        QTest::newRow("outside the reply panel") << true << true << false << false;
    }

    void pickerKeyRightAfterAPress()
    {
        QFETCH(bool, replyMode);
        QFETCH(bool, outside);
        QFETCH(bool, backToPicker);
        QFETCH(bool, opensNew);
        Timings timings = Timings::fast();
        timings.pickerFocusGraceMs = 60000;  // a visit elsewhere never closes the picker here
        timings.pickerFocusRepeatMs = 60000; // the picker's second take of the focus stays out of it
        Timings::setCurrent(timings);
        const auto fastAgain = qScopeGuard([] { Timings::setCurrent(Timings::fast()); });
        FakePaster paster;
        TextFixController fix(paster, std::nullopt, TextFixController::Services{.defaults = m_defaults.get()});
        FakeContextSource context;
        FakeWindowSystem windows;
        PromptPickerController::Options options = controllerOptions();
        options.windows = &windows;
        PromptPickerController picker(fix, paster, context, options);
        CapturedSelection selection;
        selection.text = replyMode ? QString() : QStringLiteral("first words");
        QVERIFY(picker.startOpening());
        picker.openOnSelection(selection);
        QPointer<FloatingPanel> first = picker.panel();
        QTRY_VERIFY(first && first->isActiveWindow());
        QCOMPARE(windows.pointerWatchCount(), replyMode ? 0 : 1);

        const QRect frame = first->frameGeometry();
        QCursor::setPos(outside ? frame.bottomRight() + QPoint(40, 40) : frame.center());
        windows.pointerPressesHeld = true;
        windows.pressPointer();
        QWidget editor;
        if (backToPicker) {
            windows.deliverPointerPresses();
            QVERIFY(activate(editor));
            QVERIFY(activate(*first));
        }
        QCOMPARE(picker.startOpening(), opensNew);
        QVERIFY(first);
        QCOMPARE(first->isVisible(), !opensNew);
        QCOMPARE(picker.panel(), opensNew ? nullptr : first.data());
        if (opensNew)
            QCOMPARE(windows.pointerWatchCount(), 0); // heard no longer once it is gone
        picker.closePanel();
    }

    void ringFollowsThePointerAndStops()
    {
        LoadingRingPresenter ring(nullptr);
        QSignalSpy changed(&ring, &LoadingRingPresenter::ringChanged);
        ring.show(QPoint(500, 400));
        QPointer<QWidget> window = ring.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->geometry(), QRect(483, 383, 34, 34));
        QCursor::setPos(300, 200);
        QTRY_COMPARE(window->pos(), QPoint(283, 183));
        ring.show(QPoint(10, 10)); // a new fix: a new ring, the old one gone
        QTRY_VERIFY(!window);
        QVERIFY(ring.window());
        ring.stop();
        ring.stop(); // safe without a ring
        QVERIFY(!ring.window());
        QCOMPARE(changed.count(), 4); // shown, gone, shown, gone
    }

    // The ring lasts as long as its fix: it never closes itself, however slow the answer.
    void ringStaysUntilStopped()
    {
        LoadingRingPresenter ring(nullptr);
        ring.show(QPoint(500, 400));
        QPointer<QWidget> window = ring.window();
        QVERIFY(!QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 1000));
        ring.stop();
        QTRY_VERIFY(!window);
    }

    // Without a compositing manager the clear pixels around the ring would show black: the window
    // is cut to the ring (in device pixels), the centre and the corners left out.
    void ringIsCutToItsShapeWithoutCompositing_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("no compositor") << false;
        QTest::newRow("compositor") << true;
    }
    void ringIsCutToItsShapeWithoutCompositing()
    {
        QFETCH(bool, compositing);
        FakeWindowSystem windows;
        windows.compositing = compositing;
        LoadingRingPresenter ring(&windows);
        ring.show(QPoint(500, 400));
        QWidget* window = ring.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(window->mask().isEmpty());
        const QRegion shape = windows.shapes.value(quint64(window->winId()));
        QCOMPARE(shape.isEmpty(), compositing);
        if (compositing)
            return;
        const qreal scale = window->devicePixelRatioF();
        const auto in = [&](int x, int y) { return shape.contains((QPointF(x, y) * scale).toPoint()); };
        QVERIFY(!in(0, 0));
        QVERIFY(!in(33, 33));
        QVERIFY(!in(17, 17)); // the hole in the middle
        // The whole stroke is kept: top, bottom, left and right of the circle.
        for (const QPoint p : {QPoint(17, 3), QPoint(17, 31), QPoint(3, 17), QPoint(31, 17)})
            QVERIFY2(in(p.x(), p.y()), qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
    }

    // Without a compositing manager a cut edge has no soft pixels: the ring is drawn opaque on a
    // band of its own that its anti-aliased stroke blends into, and the cut follows the circle in
    // device pixels, at a 1.5 scale too (where a widget's mask steps by a pixel and a half).
    void ringWithoutCompositingIsSmooth()
    {
        FakeWindowSystem windows;
        windows.compositing = false;
        LoadingRingPresenter ring(&windows);
        ring.show(QPoint(500, 400));
        auto* window = qobject_cast<LoadingRingWindow*>(ring.window());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRegion shape = windows.shapes.value(quint64(window->winId()));
        QVERIFY(!shape.isEmpty());
        window->ring()->setProgress(0.6); // from twelve o'clock past six
        const QImage image = window->grab().toImage();
        QCOMPARE(image.size(), (QSizeF(window->size()) * window->devicePixelRatioF()).toSize());

        // The outer edge of every row lies within a device pixel of the circle.
        const QRect bounds = shape.boundingRect();
        const QPointF centre = QRectF(bounds).center();
        const qreal radius = bounds.height() / 2.0;
        for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
            int left = bounds.right() + 1;
            for (const QRect& r : shape)
                if (r.top() <= y && y <= r.bottom())
                    left = qMin(left, r.left());
            const qreal dy = y + 0.5 - centre.y();
            const qreal ideal = centre.x() - std::sqrt(qMax(0.0, radius * radius - dy * dy));
            QVERIFY2(std::abs(left - ideal) <= 1.0,
                qPrintable(QString("row %1: %2, not %3").arg(y).arg(left).arg(ideal)));
        }

        // Across the arc at three o'clock, from the cut edge to the hole: every pixel opaque, and
        // the edges of the faint ring and of the arc over it partly covered (colours between).
        const int row = int(centre.y());
        QSet<QRgb> colours;
        for (int x = image.width() - 1; x > image.width() / 2; --x) {
            if (!shape.contains(QPoint(x, row)))
                continue;
            const QRgb pixel = image.pixel(x, row);
            QCOMPARE(qAlpha(pixel), 255);
            colours << pixel;
        }
        QVERIFY2(colours.size() > 4, qPrintable(QString::number(colours.size())));
    }
};

QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
