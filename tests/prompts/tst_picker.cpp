#include "Timings.h"
#include "UserDefaults.h"
#include "GeneratedTextPreview.h"
#include "LoadingRingWindow.h"
#include "ModernChatInput.h"
#include "PickerViews.h"
#include "PlainTextEditorView.h"
#include "PromptPickerController.h"
#include "PromptRow.h"
#include "SearchFieldView.h"
#include "SuggestionView.h"
#include "SuggestionViewModel.h"
#include "TextFixController.h"
#include "UserPromptsManager.h"
#include "FloatingPanel.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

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

class TestPicker : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    QList<FixCall> m_fixes;
    QStringList m_events; // "activate", "close", "clipboard:<text>", "capture:<event>"

    SuggestionView::Hooks hooks()
    {
        SuggestionView::Hooks h;
        h.triggerFix = [this](const QString& text, const QString& instruction, bool replyMode,
                           TextFixController::Completion completion, TextFixController::Failure failure) {
            m_fixes.append({text, instruction, replyMode, completion, failure});
        };
        h.activateSource = [this] { m_events << "activate"; };
        h.closePanel = [this] { m_events << "close"; };
        h.setClipboardText = [this](const QString& text) { m_events << "clipboard:" + text; };
        h.capture = [this](const QString& event, const QVariantMap&) { m_events << "capture:" + event; };
        h.makeEditor = [](QWidget* parent) { return new PlainTextEditorView(parent); };
        h.sourceAppName = "Text Editor";
        h.defaults = m_defaults.get();
        return h;
    }

    std::unique_ptr<SuggestionView> showPicker(bool replyMode, const QString& selected = "the text")
    {
        auto view = std::make_unique<SuggestionView>(QString(), selected, replyMode, hooks());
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

    static void saveScreenshot(QWidget* widget, const QString& name)
    {
        const QString dir = qEnvironmentVariable("QUILLO_SCREENSHOTS");
        if (!dir.isEmpty())
            widget->grab().save(dir + '/' + name + ".png");
    }

private slots:
    void initTestCase() { Timings::setCurrent(Timings::fast()); }

    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QString(QTest::currentTestFunction()) + ".conf"));
        m_fixes.clear();
        m_events.clear();
    }

    void typingFiltersAndKeysRunTheSelection()
    {
        auto view = showPicker(false);
        QCOMPARE(m_events, QStringList{"capture:Show popup"});
        QCOMPARE(view->rows().size(), 24);
        saveScreenshot(view.get(), "picker-picking");
        QLineEdit* field = view->searchField()->lineEdit();
        QTRY_VERIFY(view->searchField()->isMonitoring());
        QTest::keyClicks(field, "transl");
        QCOMPARE(view->rows().size(), 8);
        QCOMPARE(view->viewModel()->selectedIndex(), 0);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Up);
        QVERIFY(view->rows().at(1)->isSelected());
        QVERIFY(!view->rows().at(0)->isSelected());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_fixes.size(), 1);
        QCOMPARE(m_fixes.first().text, QString("the text"));
        QCOMPARE(m_fixes.first().instruction, description("Translate to Chinese"));
        QVERIFY(!m_fixes.first().replyMode);
        QTRY_COMPARE(m_events, (QStringList{"capture:Show popup", "activate", "close"}));
        // The list's search is what was typed; typing put the selection back on the first row.
        QCOMPARE(view->viewModel()->searchText(), QString("transl"));
    }

    void clickingARowRunsIt()
    {
        auto view = showPicker(false);
        PromptRow* row = view->rows().at(2);
        QCOMPARE(row->symbolName(), QString("list.bullet"));
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(view->viewModel()->selectedIndex(), 2);
        QCOMPARE(m_fixes.size(), 1);
        QCOMPARE(m_fixes.first().instruction, description("Convert to Bullet Points"));
        QCOMPARE(m_events.mid(1), (QStringList{"activate", "close"}));
    }

    void unmatchedSearchRunsTheTypedInstruction()
    {
        auto view = showPicker(false);
        QLineEdit* field = view->searchField()->lineEdit();
        QTRY_VERIFY(view->searchField()->isMonitoring());
        QTest::keyClicks(field, "make it rhyme");
        QVERIFY(view->rows().isEmpty());
        QVERIFY(view->customPromptView());
        QCOMPARE(view->customPromptView()->customPrompt(), QString("make it rhyme"));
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
        QVERIFY(!m_events.contains("activate"));
    }

    void unknownSymbolShowsTheWand()
    {
        UserPromptsManager store(*m_defaults);
        store.setUserPrompts({UserPrompt("Mine", "Do it.", "sparkles.nowhere"), UserPrompt("Bold", "Go.", "bolt")});
        store.savePrompts();
        auto view = showPicker(false);
        QCOMPARE(view->rows().at(0)->symbolName(), PromptRow::fallbackSymbol);
        QCOMPARE(view->rows().at(1)->symbolName(), QString("bolt"));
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
        QVERIFY(!m_events.contains("activate"));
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
        QVERIFY(m_events.contains("clipboard:Dear Anna,\nthank you. Bye"));
        QTRY_VERIFY(m_events.contains("close"));
    }

    void editorCopyButtonCopiesAndCloses()
    {
        auto view = showPicker(true, "");
        view->sendReplyMessage();
        m_fixes.first().completion("Reply text");
        emit view->preview()->editor()->copyText("Reply text, edited");
        QVERIFY(m_events.contains("clipboard:Reply text, edited"));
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
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QCOMPARE(closed.count(), replyMode ? 0 : 1);
        QCOMPARE(panel.isVisible(), replyMode);
    }

    void panelIsCutToTheMaterialWithoutCompositing()
    {
        FloatingPanel::setCompositingAvailable(false);
        FloatingPanel panel(QRect(100, 100, 280, 230));
        auto* view = new SuggestionView(QString(), "text", false, hooks());
        panel.setContentView(view);
        panel.setShapeProvider([view] { return view->shape(); });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        FloatingPanel::setCompositingAvailable(true);
        // The material sits 10 px inside the panel on the top, left and right.
        QTRY_COMPARE(panel.mask().boundingRect(), QRect(10, 10, 260, 220));
        QVERIFY(!panel.mask().contains(QPoint(11, 11))); // the rounded corner is cut away
        QVERIFY(panel.mask().contains(QPoint(140, 100)));
    }

    void openingThePicker()
    {
        TextFixController::Hooks fixHooks;
        fixHooks.defaults = m_defaults.get();
        TextFixController fix(fixHooks);
        fix.setCollectedContext("context of an earlier window");
        int captures = 0;
        std::optional<QString> selection = QString("some words");
        QList<std::function<void(std::optional<QStringList>)>> walks;
        PromptPickerController::Hooks h;
        h.captureSelection = [&](std::function<void(std::optional<QString>)> done) {
            ++captures;
            done(selection);
        };
        h.recordSourceWindow = [] { return PromptPickerController::SourceWindow{"Text Editor", {}, {}}; };
        h.collectContext = [&](std::function<void(std::optional<QStringList>)> done) { walks << done; };
        h.screenGeometry = [] { return QRect(0, 0, 1920, 1080); };
        h.makeEditor = [](QWidget* parent) { return new PlainTextEditorView(parent); };
        h.capture = [](const QString&, const QVariantMap&) {};
        h.defaults = m_defaults.get();
        PromptPickerController picker(fix, h);

        picker.openPromptPicker();
        QPointer<FloatingPanel> first = picker.panel();
        QVERIFY(first);
        QVERIFY(!first->isReplyMode());
        QCOMPARE(first->geometry(), QRect(810, 85, 280, 230));
        QCOMPARE(fix.collectedContext(), QString()); // cleared on every opening
        QVERIFY(walks.isEmpty());
        // The shortcut again: the open panel comes forward, nothing is captured.
        picker.openPromptPicker();
        QCOMPARE(captures, 1);
        QCOMPARE(picker.panel(), first.data());
        picker.closePanel();
        QTRY_VERIFY(!first);
        QVERIFY(!picker.panel());

        // Blanks only: reply mode, and the window's text becomes the context (read twice).
        selection = QString("  \n ");
        picker.openPromptPicker();
        QVERIFY(picker.panel()->isReplyMode());
        QCOMPARE(picker.panel()->geometry().topLeft(), QPoint(750, 68));
        auto* view = qobject_cast<SuggestionView*>(picker.panel()->contentView());
        QCOMPARE(view->selectedText(), QString("  \n "));
        QTRY_COMPARE(walks.size(), 2);
        walks.at(0)(QStringList{"Hello", "", "How are you?"});
        QCOMPARE(fix.collectedContext(), QString("Hello\n\nHow are you?"));
        walks.at(1)(std::nullopt); // a failed second read keeps the first
        QCOMPARE(fix.collectedContext(), QString("Hello\n\nHow are you?"));
        picker.closePanel();

        // A read that ends after the next opening belongs to the earlier window.
        selection = QString();
        picker.openPromptPicker();
        QTRY_COMPARE(walks.size(), 4);
        picker.closePanel();
        QTRY_VERIFY(!picker.panel());
        selection = QString("text");
        picker.openPromptPicker();
        walks.at(2)(QStringList{"stale"});
        QCOMPARE(fix.collectedContext(), QString());
        picker.closePanel();
    }

    void ringFollowsThePointerAndStops()
    {
        LoadingRingPresenter ring;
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
};

QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
