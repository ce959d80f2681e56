#include "LogCapture.h"
#include "StandinProcess.h"
#include "TextServicesFixture.h"

#include "TextPaster.h"
#include "UserDefaults.h"
#include "WindowContextCollector.h"
#include "ClipboardNotices.h"
#include "CurrentLineFix.h"
#include "ModernChatInput.h"
#include "PlainTextEditorView.h"
#include "PromptPickerController.h"
#include "SearchFieldView.h"
#include "SuggestionView.h"
#include "TextFixController.h"
#include "UserPromptsManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

Q_DECLARE_METATYPE(QList<KeySynthesizer::Chord>)

// The whole fix road on a desktop of fakes, against the stand-in backend, connected as the shell
// connects it: the selection of the user's window is read, the picker opens on it, Return sends
// it, the rewrite is pasted back into that window and stays on the clipboard; a reply that arrives
// after the user moved on, or a failed one, is never pasted; the current-line shortcut selects,
// fixes and pastes.
class TestFixRoad : public QObject {
    Q_OBJECT

    static constexpr quint64 otherWindow = 0x2400007;

    StandinProcess m_standin;
    QTemporaryDir m_dir;

    struct Road : TextServicesFixture {
        TextPaster paster{platform, capture, loans, &own};
        WindowContextCollector context{platform};
        UserDefaults defaults;
        std::unique_ptr<TextFixController> fix;
        std::unique_ptr<PromptPickerController> picker;
        std::unique_ptr<CurrentLineFix> line;
        QStringList notices;

        explicit Road(const QString& defaultsPath)
            : defaults(defaultsPath)
        {
            fix = std::make_unique<TextFixController>(paster, QString("DEVICE"),
                TextFixController::Services{.defaults = &defaults});
            QObject::connect(fix.get(), &TextFixController::notice, [this](const QString& text) { notices << text; });
            QObject::connect(fix.get(), &TextFixController::textNotice,
                [this](const TextNotice& notice) { notices << ClipboardNotices::said(notice).words; });
            PromptPickerController::Options options;
            options.makeEditor = [](QWidget* parent) { return new PlainTextEditorView(parent); };
            options.defaults = &defaults;
            picker = std::make_unique<PromptPickerController>(*fix, paster, context, options);
            line = std::make_unique<CurrentLineFix>(*fix, &defaults);
        }

        // The shortcuts as the shell handles them.
        void openPromptPicker()
        {
            if (picker->startOpening())
                capture.getSelectedText(
                    [this](const CapturedSelection& selection) { picker->openOnSelection(selection); });
        }
        void fixCurrentLine()
        {
            capture.getCurrentLine([this](const CapturedSelection& selection) { line->fixLine(selection); });
        }

        // Opens the picker over the editor and presses Return on the first prompt.
        bool runFirstPrompt()
        {
            openPromptPicker();
            if (!QTest::qWaitFor([&] { return picker->panel() != nullptr; }, 5000))
                return false;
            auto* view = qobject_cast<SuggestionView*>(picker->panel()->contentView());
            if (!QTest::qWaitFor([&] { return view->searchField()->isMonitoring(); }, 5000))
                return false;
            QTest::keyClick(view->searchField()->lineEdit(), Qt::Key_Return);
            return true;
        }

        QList<quint64> pasteWindows()
        {
            QList<quint64> found;
            for (const auto& sent : keys().sent) {
                if (sent.chord == KeySynthesizer::Chord::Paste)
                    found << sent.window;
            }
            return found;
        }
    };

    std::unique_ptr<Road> road()
    {
        auto r = std::make_unique<Road>(m_dir.filePath(QString(QTest::currentTestFunction()) + ".conf"));
        r->answerAccessibility(AccessibilityService::Selection::Status::Selected, "teh fox jumps");
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
    }

    void init() { QVERIFY(m_standin.reset()); }

    void pickedPromptIsPastedIntoTheSourceWindow()
    {
        auto r = road();
        QSignalSpy pasted(r->fix.get(), &TextFixController::pasted);
        QVERIFY(r->runFirstPrompt());
        QVERIFY(pasted.wait(5000));
        QCOMPARE(r->pasteWindows(), QList<quint64>{TextServicesFixture::editorWindow});
        QCOMPARE(r->windows().activations, QList<quint64>{TextServicesFixture::editorWindow}); // once, to paste
        QCOMPARE(r->clipboard().text(), QString("Teh fox jumps."));
        const QJsonObject body = m_standin.state("fix").value("last").toObject().value("body").toObject();
        QCOMPARE(body.value("selectedText").toString(), QString("teh fox jumps"));
        QCOMPARE(body.value("prompt").toString(), UserPrompt::defaultPrompts().first().description);
        QTRY_VERIFY(!r->picker->panel());
        QVERIFY(r->notices.isEmpty());
    }

    void replyAfterTheUserMovedOnStaysOnTheClipboard()
    {
        auto r = road();
        QVERIFY(m_standin.control("fix", {{"mode", "slow"}, {"delayMs", 300}}));
        QSignalSpy finished(r->fix.get(), &TextFixController::fixFinished);
        QVERIFY(r->runFirstPrompt());
        QTRY_VERIFY(r->fix->isFixing());
        r->windows().addWindow(otherWindow, "Browser", "news", 777); // the user clicks elsewhere
        QVERIFY(finished.wait(5000));
        QTRY_COMPARE(r->notices.size(), 1);
        QVERIFY(r->pasteWindows().isEmpty());
        QCOMPARE(r->windows().activations, QList<quint64>()); // not even brought back
        QCOMPARE(r->clipboard().text(), QString("Teh fox jumps."));
    }

    void failedFixLeavesEverythingAlone()
    {
        auto r = road();
        QVERIFY(m_standin.control("fix", {{"mode", "status"}, {"status", 500}}));
        r->clipboard().setContent({{"text/plain", "the user's own copy"}});
        QSignalSpy finished(r->fix.get(), &TextFixController::fixFinished);
        QVERIFY(r->runFirstPrompt());
        QVERIFY(finished.wait(5000));
        QVERIFY(r->pasteWindows().isEmpty());
        QCOMPARE(r->clipboard().text(), QString("the user's own copy"));
        QCOMPARE(r->notices.size(), 1);
    }

    void currentLineIsSelectedFixedAndPasted()
    {
        auto r = road();
        r->answerAccessibility(AccessibilityService::Selection::Status::Selected, "helo world");
        QSignalSpy pasted(r->fix.get(), &TextFixController::pasted);
        r->fixCurrentLine();
        QVERIFY(pasted.wait(5000));
        QCOMPARE(r->keys().sent.first().chord, KeySynthesizer::Chord::SelectToLineStart);
        QCOMPARE(r->pasteWindows(), QList<quint64>{TextServicesFixture::editorWindow});
        QCOMPARE(r->clipboard().text(), QString("Helo world."));
        QCOMPARE(m_standin.state("fix").value("last").toObject().value("body").toObject().value("prompt").toString(),
            UserPrompt::defaultPrompts().first().description);
    }

    // The line is unselected while its fix is asked for, and selected again for the paste only when the user made
    // no move in its window since and it still holds the text read: else nothing is pasted, nor left on the
    // clipboard, and the line fix says why. (The shell also ends a request still asked for at a move; here the
    // paste finds it.)
    void lineSelectedAgainOnlyAsItWasRead_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QList<KeySynthesizer::Chord>>("chords"); // sent after the line was read
        using Chord = KeySynthesizer::Chord;
        QTest::newRow("nothing") << QString() << QString() << QList<Chord>{Chord::SelectToLineStart, Chord::Paste};
        QTest::newRow("the line changed")
            << "changed" << CurrentLineFix::changedNotice << QList<Chord>{Chord::SelectToLineStart, Chord::Unselect};
        QTest::newRow("a key typed") << "typed" << CurrentLineFix::keyTypedNotice << QList<Chord>{};
        QTest::newRow("a click in its window") << "click" << CurrentLineFix::clickedNotice << QList<Chord>{};
        // A notice of ours, the tray or the desktop: the line's caret stays where it was.
        QTest::newRow("a click outside its window")
            << "click outside" << QString() << QList<Chord>{Chord::SelectToLineStart, Chord::Paste};
        QTest::newRow("Escape") << "Escape" << CurrentLineFix::escapedNotice << QList<Chord>{};
        // As the shell takes it: the request is dropped too, and the cancel is told once.
        QTest::newRow("Escape, request dropped")
            << "Escape, dropped" << CurrentLineFix::escapedNotice << QList<Chord>{};
    }
    void lineSelectedAgainOnlyAsItWasRead()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, notice);
        QFETCH(QList<KeySynthesizer::Chord>, chords);
        auto r = road();
        r->clipboard().setContent({{"text/plain", "mine"}});
        r->answerAccessibility(AccessibilityService::Selection::Status::Selected, "helo world");
        r->windows().windows.first().frame = QRect(0, 0, 640, 480);
        QVERIFY(m_standin.control("fix", {{"mode", "slow"}, {"delayMs", 300}}));
        QStringList lineNotices;
        connect(r->line.get(), &CurrentLineFix::notice, this, [&](const QString& text) { lineNotices << text; });
        QSignalSpy ended(r->line.get(), &CurrentLineFix::lineEnded);
        r->fixCurrentLine();
        QTRY_VERIFY(r->fix->isFixing());
        QList<KeySynthesizer::Chord> sent;
        for (const auto& one : r->keys().sent)
            sent << one.chord;
        QCOMPARE(sent,
            (QList<KeySynthesizer::Chord>{KeySynthesizer::Chord::SelectToLineStart,
                KeySynthesizer::Chord::Unselect})); // read, then unselected at once
        r->keys().sent.clear();
        if (meanwhile == "changed")
            r->answerAccessibility(AccessibilityService::Selection::Status::Selected, "helo world, and more");
        else if (meanwhile == "typed")
            r->windows().typeKey();
        else if (meanwhile == "click" || meanwhile == "click outside") {
            r->windows().pointer = meanwhile == "click" ? QPoint(40, 30) : QPoint(1200, 900);
            r->windows().pressPointer();
        } else if (meanwhile == "Escape")
            r->capture.stopLines();
        else if (meanwhile == "Escape, dropped") {
            r->capture.stopLines();
            r->line->cancel();
        }
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QCOMPARE(ended.first().at(1).toBool(), notice.isEmpty()); // pasted
        sent.clear();
        for (const auto& one : r->keys().sent)
            sent << one.chord;
        QCOMPARE(sent, chords);
        QCOMPARE(lineNotices, notice.isEmpty() ? QStringList() : QStringList{notice});
        QVERIFY(r->notices.isEmpty()); // nothing left on the clipboard to tell of
        if (!notice.isEmpty())
            QCOMPARE(r->clipboard().text(), QString("mine"));
    }

    // Only a line known to hold nothing before the cursor is said to; a capture that failed, or a terminal, says so.
    void lineNotFixedSaysWhy_data()
    {
        QTest::addColumn<int>("accessibility"); // what the focused text field reports
        QTest::addColumn<QString>("copies");    // what the copy chord copies; null: nothing
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("notice"); // a part of it
        const QString empty = "no text before the cursor";
        QTest::newRow("empty line") << int(AccessibilityService::Selection::Status::Empty) << QString() << false
                                    << empty;
        QTest::newRow("line of blanks") << int(AccessibilityService::Selection::Status::Selected) << QString("   ")
                                        << false << empty;
        QTest::newRow("nothing readable, nothing copied")
            << int(AccessibilityService::Selection::Status::NoTextFocus) << QString() << false << "could not read";
        // Its selection is an older one (its PRIMARY): never sent, never typed at the prompt.
        QTest::newRow("terminal") << int(AccessibilityService::Selection::Status::Selected) << QString("ls -l") << true
                                  << "terminal";
    }
    // A line key whose wait for the clipboard's turn ended before anything was read: its words, once.
    void lineWaitEndedSaysWhy_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("notice");
        QTest::newRow("a key typed") << "key" << CurrentLineFix::keyTypedNotice;
        QTest::newRow("a fix before it in its window") << "ahead" << CurrentLineFix::workAheadNotice;
        QTest::newRow("a paste never read, to the bound") << "bound" << CurrentLineFix::waitTimedOutNotice;
    }
    void lineWaitEndedSaysWhy()
    {
        QFETCH(QString, why);
        QFETCH(QString, notice);
        auto r = road();
        QStringList lineNotices;
        connect(r->line.get(), &CurrentLineFix::notice, this, [&](const QString& text) { lineNotices << text; });
        CapturedSelection line;
        line.abandoned = true;
        line.keyTyped = why == "key";
        line.workAhead = why == "ahead";
        line.waitTimedOut = why == "bound";
        r->line->fixLine(line);
        QCOMPARE(lineNotices, QStringList{notice});
        QVERIFY(!r->fix->isFixing());
    }

    void lineNotFixedSaysWhy()
    {
        QFETCH(int, accessibility);
        QFETCH(QString, copies);
        QFETCH(bool, terminal);
        QFETCH(QString, notice);
        auto r = road();
        r->answerAccessibility(AccessibilityService::Selection::Status(accessibility), copies);
        r->copies = copies;
        r->windows().windows.first().isTerminal = terminal;
        if (terminal) { // a selection made earlier in the terminal
            r->clipboard().selection = "echo selected earlier";
            r->clipboard().selectionOwner = 0x120002e;
        }
        QStringList lineNotices;
        connect(r->line.get(), &CurrentLineFix::notice, this, [&](const QString& text) { lineNotices << text; });
        r->fixCurrentLine();
        QTRY_COMPARE(lineNotices.size(), 1);
        QVERIFY2(lineNotices.first().contains(notice), qPrintable(lineNotices.first()));
        if (terminal)
            QVERIFY(r->keys().sent.isEmpty());
        QVERIFY(r->notices.isEmpty()); // not "Select some text first."
        QCOMPARE(m_standin.state("fix").value("count").toInt(), 0);
        QVERIFY(r->pasteWindows().isEmpty());
    }

    // A selection cut at the cap is never sent, whichever way it was read and whatever blanks
    // frame it: its fix would replace the whole selection with the fix of its start.
    void cutSelectionIsNeverSent_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("selection"); // as the application holds it
        QTest::addColumn<bool>("line");         // the current-line shortcut, not the picker
        const int cap = AccessibilityService::maxSelectionChars;
        const QString leading = "\n" + QString(cap + 500, QLatin1Char('a'));
        const QString trailing = QString(cap, QLatin1Char('a')) + "  \n" + QString(500, QLatin1Char('a'));
        for (const QString way : {"accessibility", "primary", "copy"}) {
            QTest::addRow("%s, leading blank", qPrintable(way)) << way << leading << false;
            QTest::addRow("%s, blanks at the cut", qPrintable(way)) << way << trailing << false;
        }
        QTest::newRow("current line, accessibility") << "accessibility" << leading << true;
    }
    void cutSelectionIsNeverSent()
    {
        QFETCH(QString, way);
        QFETCH(QString, selection);
        QFETCH(bool, line);
        auto r = road();
        using Status = AccessibilityService::Selection::Status;
        if (way == "accessibility") { // the reader's cut: one character over the cap, and flagged
            r->answerAccessibility(Status::Selected, selection.left(AccessibilityService::maxSelectionChars + 1));
            r->accessibility().selection.truncated = true;
        } else if (way == "primary") {
            r->answerAccessibility(Status::NotRegistered);
            r->clipboard().selection = selection;
            r->clipboard().selectionOwner = 0x120002e;
        } else {
            r->answerAccessibility(Status::NoTextFocus);
            r->copies = selection;
        }
        r->clipboard().setContent({{"text/plain", "the user's own copy"}});
        if (line)
            r->fixCurrentLine();
        else
            QVERIFY(r->runFirstPrompt());
        QTRY_COMPARE(r->notices.size(), 1);
        QVERIFY2(r->notices.first().contains("too long"), qPrintable(r->notices.first()));
        QCOMPARE(m_standin.state("fix").value("count").toInt(), 0);
        QVERIFY(r->pasteWindows().isEmpty());
        QCOMPARE(r->clipboard().text(), QString("the user's own copy"));
        QVERIFY(!r->fix->isFixing());
    }

    // A terminal cannot replace its selection: typed at the prompt, the fix would join the
    // command line. It goes to the clipboard, and the user is told. The selection's blanks go
    // around it; a line break (a line selected whole) does not: pasted at a prompt it would run
    // the command.
    void selectionFixInATerminalGoesToTheClipboard_data()
    {
        QTest::addColumn<bool>("byClass"); // known by its window class, or only by its accessibility role
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("xterm") << true << "echo helo wrold"
                               << "Echo helo wrold.";
        QTest::newRow("terminal role") << false << "echo helo wrold"
                                       << "Echo helo wrold.";
        QTest::newRow("blanks around") << true << " echo helo wrold  "
                                       << " Echo helo wrold.  ";
        QTest::newRow("a whole line") << true << "echo helo wrold\n"
                                      << "Echo helo wrold.";
        QTest::newRow("blanks beside line breaks") << true << "\n  echo helo wrold \r\n"
                                                   << "  Echo helo wrold. ";
    }
    void selectionFixInATerminalGoesToTheClipboard()
    {
        QFETCH(bool, byClass);
        QFETCH(QString, selection);
        QFETCH(QString, clipboard);
        auto r = road();
        r->windows().windows.first().isTerminal = byClass;
        if (byClass) {
            r->answerAccessibility(AccessibilityService::Selection::Status::NotRegistered);
            r->clipboard().selection = selection;
            r->clipboard().selectionOwner = 0x120002e;
        } else {
            r->answerAccessibility(AccessibilityService::Selection::Status::Selected, selection);
            r->accessibility().selection.terminal = true;
        }
        QSignalSpy finished(r->fix.get(), &TextFixController::fixFinished);
        QVERIFY(r->runFirstPrompt());
        QVERIFY(finished.wait(5000));
        QTRY_COMPARE(r->notices,
            QStringList{"The fixed text is on the clipboard: a terminal cannot replace a selection."});
        QCOMPARE(r->clipboard().text(), clipboard);
        QVERIFY(r->keys().sent.isEmpty()); // no paste key, nothing typed
        QVERIFY(r->windows().activations.isEmpty());
    }

    void promptTitlesStayOutOfTheLog()
    {
        auto r = road();
        const UserPrompt mine("Fix my letter to Dr Hartmann", "Mend the letter.", "pencil");
        UserPromptsManager prompts(r->defaults);
        prompts.setUserPrompts({mine});
        prompts.savePrompts();
        LogCapture log;
        QSignalSpy pasted(r->fix.get(), &TextFixController::pasted);
        r->fixCurrentLine();
        QVERIFY(pasted.wait(5000));
        QCOMPARE(m_standin.state("fix").value("last").toObject().value("body").toObject().value("prompt").toString(),
            mine.description);
        QCOMPARE(log.containing("Hartmann"), QStringList());
        QCOMPARE(log.containing(mine.description), QStringList());
    }

    void replyModeSendsTheWindowsText()
    {
        auto r = road();
        r->answerAccessibility(AccessibilityService::Selection::Status::Empty);
        AccessibilityElementInfo window;
        window.role = "frame";
        AccessibilityElementInfo message;
        message.role = "label";
        message.text = "Are we still on for Friday?";
        window.children = {message};
        r->accessibility().tree = window;
        r->openPromptPicker();
        QTRY_VERIFY(r->picker->panel());
        QVERIFY(r->picker->panel()->isReplyMode());
        QTRY_COMPARE(r->fix->collectedContext(), QString("Are we still on for Friday?"));
        auto* view = qobject_cast<SuggestionView*>(r->picker->panel()->contentView());
        QSignalSpy finished(r->fix.get(), &TextFixController::fixFinished);
        view->chatInput()->setText("say yes");
        view->sendReplyMessage();
        QVERIFY(finished.wait(5000));
        QTRY_VERIFY(view->generatedText().has_value());
        const QJsonObject body = m_standin.state("fix").value("last").toObject().value("body").toObject();
        QCOMPARE(body.value("context").toString(), QString("Are we still on for Friday?"));
        QVERIFY(r->pasteWindows().isEmpty());
        r->picker->closePanel();
    }
};

QTEST_MAIN(TestFixRoad)
#include "tst_fixroad.moc"
