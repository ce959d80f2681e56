// Reading and writing other applications' text on a real X server with real AT-SPI: our Qt editor,
// Debian's mousepad (GTK) and xterm, selected in and typed into through XTest as a user would.
// Run inside tests/e2e/session.sh.
#include "DictationContext.h"
#include "SelectionCapture.h"
#include "PasterNotices.h"
#include "TextPaster.h"
#include "Timings.h"
#include "WindowContextCollector.h"
#include "TextE2eSupport.h"
#include "TestFiles.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

using Status = AccessibilityService::Selection::Status;
using Source = CapturedSelection::Source;

namespace {
// A window known only by its process: the active window of that process.
WindowInfo windowOf(qint64 pid)
{
    WindowInfo window;
    window.pid = pid;
    return window;
}
} // namespace

class TestTextX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<TextPlatform> m_platform;
    std::unique_ptr<ClipboardLoans> m_loans;
    std::unique_ptr<SelectionCapture> m_capture;
    std::unique_ptr<TextPaster> m_paster;

    // `path` opened in mousepad: its window once it is the active one and on the accessibility bus.
    std::optional<WindowInfo> openInMousepad(QProcess& mousepad, const QString& path)
    {
        mousepad.setProcessChannelMode(QProcess::ForwardedChannels);
        mousepad.start("mousepad", {path});
        const auto window = m_platform->activeWindowOf(mousepad.processId());
        if (!window || !waitRegistered(mousepad.processId()))
            return std::nullopt;
        return window;
    }

    AccessibilityService::Selection selectionOf(qint64 pid)
    {
        std::optional<AccessibilityService::Selection> answer;
        m_platform->accessibility->selectedText(pid, [&](const AccessibilityService::Selection& s) { answer = s; });
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 10000);
        return answer.value_or(AccessibilityService::Selection{});
    }

    // GTK applications register with the accessibility bus a moment after their window maps.
    bool waitRegistered(qint64 pid)
    {
        return QTest::qWaitFor([&] { return selectionOf(pid).status != Status::NotRegistered; }, 15000);
    }

    CapturedSelection capture(int stages = SelectionCapture::AllStages)
    {
        m_capture->setStages(stages);
        std::optional<CapturedSelection> result;
        m_capture->getSelectedText([&](const CapturedSelection& s) { result = s; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 15000);
        m_capture->setStages(SelectionCapture::AllStages);
        return result.value_or(CapturedSelection{});
    }

    std::optional<TextPaster::Outcome> paste(const QString& text, const WindowInfo& window)
    {
        return pasteAndWait(*m_paster, text, window, 15000);
    }

    // The text the window shows, read through its accessibility tree.
    QString windowText(qint64 pid)
    {
        std::optional<std::optional<AccessibilityElementInfo>> tree;
        m_platform->accessibility->windowTree(windowOf(pid), [&](const auto& t) { tree = t; });
        if (!QTest::qWaitFor([&] { return tree.has_value(); }, 10000) || !tree->has_value())
            return {};
        return WindowContextCollector::collectedContext(
            WindowContextCollector::traverseAccessibilityTree(**tree, 0, 0).records);
    }

private slots:
    void initTestCase()
    {
        Timings::setCurrent(Timings::fast());
        m_platform = std::make_unique<TextPlatform>();
        QVERIFY2(m_platform->windows->isAvailable(), qPrintable(m_platform->windows->errorString()));
        QVERIFY2(m_platform->keys->isAvailable(), qPrintable(m_platform->keys->errorString()));
        bool known = false; // the desktop tells its accessibility state asynchronously
        m_platform->permissions->whenAccessibilityKnown([&known] { known = true; });
        QTRY_VERIFY(known);
        QVERIFY(m_platform->permissions->isAccessibilityTrusted());
        m_loans = std::make_unique<ClipboardLoans>(*m_platform->clipboard);
        m_capture = std::make_unique<SelectionCapture>(*m_platform, *m_loans);
        m_paster = std::make_unique<TextPaster>(*m_platform, *m_capture, *m_loans);
    }

    void qtEditorThroughAccessibility()
    {
        TargetEditor editor("Accessible editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        QVERIFY(waitRegistered(editor.pid()));
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        const CapturedSelection captured = capture();
        QCOMPARE(captured.text, QString("gamma"));
        QCOMPARE(captured.source, Source::Accessibility);
        QCOMPARE(captured.window.id, editor.window());
        QCOMPARE(captured.window.pid, editor.pid());
    }

    void qtEditorThroughCopyChordGivesClipboardBack()
    {
        TargetEditor editor("Inaccessible editor", "alpha beta gamma", false);
        QVERIFY(m_platform->waitActive(editor.window()));
        // The user's clipboard: text and an image, owned by another client.
        QCOMPARE(editor.command("setclip " + QByteArray("saved text").toBase64() + " 24"), QByteArray("OK"));
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
        const QByteArray png = QGuiApplication::clipboard()->mimeData()->data("image/png");
        QVERIFY(!png.isEmpty());

        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        // PRIMARY would answer first: leave it out to see accessibility fall through to the copy.
        const CapturedSelection captured = capture(
            SelectionCapture::AccessibilityStage | SelectionCapture::CopyChordStage);
        QCOMPARE(captured.text, QString("gamma"));
        QCOMPARE(captured.source, Source::CopyChord);

        // Another client reads exactly what it held before: the text and the same image.
        const QList<QByteArray> clip = editor.command("clip").split(' ');
        QCOMPARE(clip.value(0), QByteArray("CLIP"));
        QCOMPARE(QByteArray::fromBase64(clip.value(1)), QByteArray("saved text"));
        QCOMPARE(clip.value(2), sha1(png));
    }

    // An empty clipboard is given back empty, not holding the selection; one too large to keep is
    // emptied and the user is told.
    void clipboardGivenBackEmpty_data()
    {
        QTest::addColumn<QByteArrayList>("setup"); // the editor's commands that set the user's clipboard
        QTest::addColumn<bool>("notice");
        // Owned first, so that the editor's own later time gives the ownership up.
        QTest::newRow("empty clipboard") << QByteArrayList{"setclip " + QByteArray("old").toBase64() + " 4",
            "clearclip"} << false;
        QTest::newRow("too large to keep")
            << QByteArrayList{"setclipbytes " + QByteArray::number(ClipboardSnapshot::maxBytes + 1)} << true;
    }
    void clipboardGivenBackEmpty()
    {
        QFETCH(QByteArrayList, setup);
        QFETCH(bool, notice);
        TargetEditor editor("Clipboard editor", "alpha beta gamma", false);
        QVERIFY(m_platform->waitActive(editor.window()));
        for (const QByteArray& command : setup)
            QCOMPARE(editor.command(command), QByteArray("OK"));
        QTRY_COMPARE(QGuiApplication::clipboard()->mimeData()->formats().isEmpty(), !notice);
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));

        QSignalSpy notices(m_capture.get(), &SelectionCapture::notice);
        const CapturedSelection captured = capture(
            SelectionCapture::AccessibilityStage | SelectionCapture::CopyChordStage);
        QCOMPARE(captured.text, QString("gamma"));
        QCOMPARE(captured.source, Source::CopyChord);
        QCOMPARE(captured.clipboardNotKept, notice);
        QCOMPARE(notices.size(), notice ? 1 : 0);

        // Another client finds the clipboard empty: neither the selection nor a part of the old content.
        const QList<QByteArray> clip = editor.command("clip").split(' ');
        QCOMPARE(clip.value(0), QByteArray("CLIP"));
        QCOMPARE(clip.value(1), QByteArray("-"));
        QCOMPARE(clip.value(3), QByteArray());
    }

    void pasteReplacesSelection_data()
    {
        QTest::addColumn<bool>("altHeld");
        QTest::newRow("plain") << false;
        QTest::newRow("Alt still held from the shortcut") << true;
    }
    void pasteReplacesSelection()
    {
        QFETCH(bool, altHeld);
        TargetEditor editor("Paste editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        const QByteArray png = copyUsersClipboard(editor);
        QVERIFY(!png.isEmpty());
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(window);
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        if (altHeld)
            QVERIFY(run("xdotool", {"keydown", "alt"}));
        const auto outcome = paste("delta", *window);
        if (altHeld)
            QVERIFY(run("xdotool", {"keyup", "alt"}));
        QCOMPARE(outcome, TextPaster::Outcome::Pasted);
        QTRY_COMPARE(editor.text(), QString("alpha beta delta"));
        // Once the editor took the text, the user's clipboard is given back as it was.
        QVERIFY(usersClipboardBack(editor, png));
    }

    // An application that never asks for the pasted text (a read-only view) gets nothing; at the
    // deadline the text stays on the clipboard (a later read gets it, never the user's old
    // clipboard), and the user is told theirs could not be restored.
    void pasteNeverAskedForKeepsItsText()
    {
        TargetEditor editor("Read-only editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        const QByteArray png = copyUsersClipboard(editor);
        QVERIFY(!png.isEmpty());
        QCOMPARE(editor.command("readonly"), QByteArray("OK"));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        PasterNotices notices(*m_paster);
        QCOMPARE(paste("delta", *window), TextPaster::Outcome::Pasted);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 2 * Timings::current().clipboardGiveBackDeadlineMs);
        QVERIFY(notices.at(0).at(0).toString().contains("could not be restored"));
        QCOMPARE(QByteArray::fromBase64(editor.command("clip").split(' ').value(1)), QByteArray("delta"));
        QCOMPARE(editor.text(), QString("alpha beta gamma"));
    }

    // A paste at the caret (a dictation's) reads no selection: accessibility tells it that a
    // read-only view takes no text, and no paste key goes there; the text stays on the clipboard.
    void pasteAtCaretIntoAReadOnlyViewIsNotSent()
    {
        TargetEditor editor("Read-only view", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        QCOMPARE(editor.command("readonly"), QByteArray("OK"));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(window);
        std::optional<Paster::Outcome> outcome;
        m_paster->pasteAtCaret("delta", *window, [&](Paster::Outcome o, const LeftTextRef&) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000);
        QCOMPARE(*outcome, Paster::Outcome::TakesNoText);
        QTRY_COMPARE(QByteArray::fromBase64(editor.command("clip").split(' ').value(1)), QByteArray("delta"));
        QCOMPARE(editor.text(), QString("alpha beta gamma"));
    }

    void pasteReactivatesTheSourceWindow()
    {
        TargetEditor source("Source editor", "one two");
        QVERIFY(m_platform->waitActive(source.window()));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        TargetEditor other("Other editor", "untouched");
        QVERIFY(m_platform->waitActive(other.window()));
        QCOMPARE(paste("three", *window), TextPaster::Outcome::Pasted);
        QTRY_COMPARE(source.text(), QString("one three"));
        QCOMPARE(other.text(), QString("untouched"));
    }

    void gtkEditor()
    {
        TargetEditor owner("Clipboard owner", QString(), false);
        QVERIFY(m_platform->waitActive(owner.window()));
        const QByteArray png = copyUsersClipboard(owner);
        QVERIFY(!png.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        QVERIFY(writeFile(path, "alpha beta gamma"));
        QProcess mousepad;
        const auto window = openInMousepad(mousepad, path);
        QVERIFY(window);
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));

        CapturedSelection captured = capture();
        QCOMPARE(captured.text, QString("gamma"));
        QCOMPARE(captured.source, Source::Accessibility);
        captured = capture(SelectionCapture::CopyChordStage);
        QCOMPARE(captured.text, QString("gamma"));
        QCOMPARE(captured.source, Source::CopyChord);
        QVERIFY(!captured.clipboardNotKept); // the user's text and image were kept, to be given back

        PasterNotices notices(*m_paster);
        QCOMPARE(paste("delta", *window), TextPaster::Outcome::Pasted);
        // GTK fetches the pasted text from us a moment later: read the window until it shows.
        QTRY_VERIFY_WITH_TIMEOUT(windowText(mousepad.processId()).contains("alpha beta delta"), 10000);
        // The paste's loan ends as it gives the user's clipboard back (by its own deadlines at the latest).
        QTRY_VERIFY_WITH_TIMEOUT(!m_loans->current(), ClipboardLoans::boundMs());
        QCOMPARE(notices.size(), 0);
        // Read once by a client that never read the clipboard before: a Qt client lists the formats
        // it read last until it hears of the change, and may not have heard yet.
        const QList<QByteArray> clip = TargetEditor("Clipboard reader", QString(), false).command("clip").split(' ');
        QCOMPARE(QByteArray::fromBase64(clip.value(1)), QByteArray("saved text"));
        QCOMPARE(clip.value(2), png);
        mousepad.terminate();
        mousepad.waitForFinished(5000);
    }

    // The current line selected by our keys and read is unselected at once, the caret where it was; selected
    // again for its fix's paste, it holds the text read; its work ends without a paste: undone again. In a Qt
    // editor and in a GTK one (a key typed then lands at the caret, replacing nothing).
    void currentLineUnselectedWhereTheCaretWas_data()
    {
        QTest::addColumn<bool>("gtk");
        QTest::newRow("Qt editor") << false;
        QTest::newRow("mousepad") << true;
    }
    void currentLineUnselectedWhereTheCaretWas()
    {
        QFETCH(bool, gtk);
        const QString text = QStringLiteral("alpha beta gamma");
        std::unique_ptr<TargetEditor> editor;
        QProcess mousepad;
        QTemporaryDir dir;
        qint64 pid = 0;
        if (gtk) {
            const QString path = dir.filePath("line.txt");
            QVERIFY(writeFile(path, text.toUtf8()));
            QVERIFY(openInMousepad(mousepad, path));
            pid = mousepad.processId();
        } else {
            editor = std::make_unique<TargetEditor>("Line editor", text);
            QVERIFY(m_platform->waitActive(editor->window()));
            QVERIFY(waitRegistered(editor->pid()));
            pid = editor->pid();
        }
        QVERIFY(keys({"ctrl+End", "Left", "Left"})); // the caret in "gam|ma"

        std::optional<CapturedSelection> line;
        m_capture->getCurrentLine([&](const CapturedSelection& s) { line = s; });
        QTRY_VERIFY_WITH_TIMEOUT(line.has_value(), 15000);
        QCOMPARE(line->text, QString("alpha beta gam"));
        QTRY_VERIFY_WITH_TIMEOUT(selectionOf(pid).status == Status::Empty, 10000);
        std::optional<SelectionCapture::LineAgain> again;
        m_capture->selectLineAgain(line->lineSelection, [&](SelectionCapture::LineAgain a) { again = a; });
        QTRY_VERIFY_WITH_TIMEOUT(again.has_value(), 15000);
        QCOMPARE(*again, SelectionCapture::LineAgain::Selected);
        QCOMPARE(selectionOf(pid).text, QString("alpha beta gam"));
        m_capture->endLine(*line, false);
        QTRY_VERIFY_WITH_TIMEOUT(selectionOf(pid).status == Status::Empty, 10000);
        QVERIFY(keys({"x"}));
        const QString typed = QStringLiteral("alpha beta gamxma");
        if (gtk)
            QTRY_VERIFY_WITH_TIMEOUT(windowText(pid).contains(typed), 10000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(editor->text(), typed, 10000);
        if (gtk) {
            mousepad.terminate();
            mousepad.waitForFinished(5000);
        }
    }

    // A multi-line selection read through the copy chord, and its fix pasted over it, keep the
    // document's line endings: GTK renders the clipboard's "text/plain;charset=utf-8" with CRLF
    // line breaks, which must never reach the user's file.
    void gtkEditorKeepsItsLineEndings()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("lines.txt");
        const QByteArray lines = "first line\nsecond line\n";
        QVERIFY(writeFile(path, lines));
        QProcess mousepad;
        const auto window = openInMousepad(mousepad, path);
        QVERIFY(window);
        QVERIFY(keys({"ctrl+a"}));

        const CapturedSelection captured = capture(SelectionCapture::CopyChordStage);
        QCOMPARE(captured.source, Source::CopyChord);
        QVERIFY(captured.text);
        QString fixed = *captured.text; // the backend's rewrite keeps the lines it was sent
        fixed[0] = fixed[0].toUpper();
        std::optional<TextPaster::Outcome> outcome;
        m_paster->pasteText(fixed, *captured.text, *window,
            [&](TextPaster::Outcome o, const LeftTextRef&) { outcome = o; });
        QTRY_COMPARE_WITH_TIMEOUT(outcome, std::optional(TextPaster::Outcome::Pasted), 15000);
        // Saved to be read: GTK fetches the pasted text a moment after the paste key.
        QTRY_VERIFY_WITH_TIMEOUT(keys({"ctrl+s"}) && readFile(path) != lines, 10000);
        QCOMPARE(readFile(path), QByteArray("First line\nsecond line\n"));
        QCOMPARE(*captured.text, QString::fromUtf8(lines));
        mousepad.terminate();
        mousepad.waitForFinished(5000);
    }

    // xterm with its default keys: Ctrl+Shift+C is ^C for its program, Ctrl+Shift+V is ^V. The
    // selection is read from PRIMARY, no key but the paste key is sent, and Shift+Insert pastes
    // (the program reads exactly the text: nothing else was typed).
    void terminalWithItsDefaultKeys()
    {
        TargetEditor owner("Clipboard owner", QString(), false);
        QVERIFY(m_platform->waitActive(owner.window()));
        const QByteArray png = copyUsersClipboard(owner);
        QVERIFY(!png.isEmpty());
        TerminalProgram terminal("echoword");
        const auto window = m_platform->activeWindowOf(terminal.pid());
        QVERIFY(window);
        QVERIFY(window->isTerminal);
        QTRY_COMPARE(terminal.interrupts(), 0);
        QVERIFY(run("xdotool",
            {"mousemove", "--window", QString::number(window->id), "12", "8", "click", "--repeat", "2", "1"}));

        CapturedSelection captured = capture();
        QCOMPARE(captured.text, QString("echoword"));
        QCOMPARE(captured.source, Source::PrimarySelection);
        QVERIFY(captured.terminal);
        captured = capture(SelectionCapture::CopyChordStage);
        QVERIFY(!captured.text);
        // Nor do the keys go out when asked for directly: the program would read them.
        for (const KeySynthesizer::Chord chord :
            {KeySynthesizer::Chord::Copy, KeySynthesizer::Chord::SelectToLineStart}) {
            std::optional<KeySynthesizer::Result> posted;
            m_platform->keys->sendChord(chord, true, window->id, [&](KeySynthesizer::Result sent) { posted = sent; });
            QTRY_VERIFY(posted.has_value());
            QCOMPARE(*posted, KeySynthesizer::Result::NotPosted);
        }

        // A line break at the end would run the command line: it is left out.
        QCOMPARE(paste("hello\n", *window), TextPaster::Outcome::Pasted);
        QCOMPARE(paste("!", *window), TextPaster::Outcome::Pasted);
        QTRY_COMPARE(terminal.typed(), QString("hello!"));
        QCOMPARE(terminal.interrupts(), 0);
        QVERIFY(usersClipboardBack(owner, png)); // xterm took PRIMARY; the clipboard is the user's again
    }

    // PRIMARY is read when accessibility has no text (xterm): its owner stopped, the read ends at
    // its deadline and the event loop runs meanwhile.
    void stoppedSelectionOwnerDoesNotFreeze()
    {
        TerminalProgram terminal("echoword");
        const auto window = m_platform->activeWindowOf(terminal.pid());
        QVERIFY(window);
        QTRY_COMPARE(terminal.interrupts(), 0);
        QVERIFY(run("xdotool",
            {"mousemove", "--window", QString::number(window->id), "12", "8", "click", "--repeat", "2", "1"}));
        QTRY_VERIFY(m_platform->clipboard->selectionOwnedByClientOf(window->id));
        ::kill(pid_t(terminal.pid()), SIGSTOP);

        m_capture->setStages(SelectionCapture::AccessibilityStage | SelectionCapture::PrimaryStage);
        std::optional<CapturedSelection> captured;
        bool loopRanFirst = false;
        QElapsedTimer clock;
        clock.start();
        m_capture->getSelectedText([&](const CapturedSelection& s) { captured = s; });
        QTimer::singleShot(Timings::current().primaryReadDeadlineMs / 3, this, [&] { loopRanFirst = !captured; });
        const bool answered = QTest::qWaitFor([&] { return captured.has_value(); }, 20000);
        const qint64 elapsed = clock.elapsed();
        ::kill(pid_t(terminal.pid()), SIGCONT);
        m_capture->setStages(SelectionCapture::AllStages);
        QVERIFY(answered);
        QVERIFY(loopRanFirst);
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
        QVERIFY(!captured->text);
    }

    void applicationThatDoesNotAnswer()
    {
        TargetEditor editor("Frozen editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        QVERIFY(waitRegistered(editor.pid()));
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        QGuiApplication::clipboard()->setText("ours"); // a frozen clipboard owner would stall Qt's own read
        ::kill(pid_t(editor.pid()), SIGSTOP);

        // The event loop keeps running while the application does not answer.
        bool loopRan = false;
        QTimer::singleShot(20, this, [&] { loopRan = true; });
        const AccessibilityService::Selection selection = selectionOf(editor.pid());
        QCOMPARE(selection.status, Status::NotAnswering);
        QVERIFY(loopRan);

        const CapturedSelection captured = capture();
        const QString clipboard = QGuiApplication::clipboard()->text();
        ::kill(pid_t(editor.pid()), SIGCONT);
        QVERIFY(!captured.text);
        QCOMPARE(clipboard, QString("ours"));
    }

    void hugeSelectionIsCapped()
    {
        TargetEditor editor("Huge editor", "");
        QVERIFY(m_platform->waitActive(editor.window()));
        QCOMPARE(editor.command("repeat lorem 40000"), QByteArray("OK")); // 239999 characters
        QVERIFY(waitRegistered(editor.pid()));
        QVERIFY(keys({"ctrl+a"}));
        const CapturedSelection captured = capture();
        QCOMPARE(captured.source, Source::Accessibility);
        QVERIFY(captured.truncated);
        QCOMPARE(captured.text->size(), AccessibilityService::maxSelectionChars + 1); // the cut shows
    }

    void contextOfTheUsersWindow()
    {
        TargetEditor editor("Context editor", "visible words here");
        QVERIFY(m_platform->waitActive(editor.window()));
        QVERIFY(waitRegistered(editor.pid()));
        const auto window = m_platform->windows->activeWindow();

        WindowContextCollector collector(*m_platform);
        std::optional<std::optional<WindowContextCollector::Records>> records;
        collector.collectMessages(*window, [&](const auto& r) { records = r; });
        QTRY_VERIFY(records.has_value());
        QVERIFY(records->has_value());
        QVERIFY(WindowContextCollector::collectedContext(**records).contains("visible words here"));

        const DictationContext context = DictationContext::read(*m_platform);
        QCOMPARE(context.windowName, QString("Context editor"));
        QVERIFY(context.appName != "Unknown");
        QCOMPARE(context.inputSource, QString("English (US)"));
        QVERIFY(context.allWindowNames.contains(context.appName + ": Context editor"));
    }
};

QTEST_MAIN(TestTextX11)
#include "tst_text_x11.moc"
