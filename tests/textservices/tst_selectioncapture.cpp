#include "ClipboardNotices.h"
#include "TextServicesFixture.h"

#include <QSignalSpy>

using Status = AccessibilityService::Selection::Status;
using Source = CapturedSelection::Source;
Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(ClipboardSnapshot::Loss)
Q_DECLARE_METATYPE(SelectionCapture::LineAgain)
Q_DECLARE_METATYPE(QList<KeySynthesizer::Chord>)

// The capture tries accessibility, then PRIMARY, then the copy chord; each way's answer decides
// whether the next one may run.
class TestSelectionCapture : public QObject {
    Q_OBJECT

    enum Primary { NoPrimary, SameClient, OtherClient };
    // When the user makes another window active after the current-line key.
    enum Switch { BeforeSelect, WhileSettling, ModifiersHeldAtSelect, ModifiersHeldAtCopy };

private slots:
    void waysInOrder_data()
    {
        QTest::addColumn<Status>("accessibility");
        QTest::addColumn<QString>("accessibilityText");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QString>("copies");
        QTest::addColumn<QString>("expected"); // null: no text
        QTest::addColumn<Source>("source");
        QTest::addColumn<int>("chords");

        const QString none;
        // Its blanks go back around the rewrite; and trimmed, a cut selection would pass for a whole one.
        QTest::newRow("accessibility answers, blanks kept") << Status::Selected << "  hello world\n"
                                                            << true << int(SameClient) << "copied"
                                                            << "  hello world\n"
                                                            << Source::Accessibility << 0;
        QTest::newRow("password field refused outright")
            << Status::Password << none << true << int(SameClient) << "copied" << none << Source::None << 0;
        QTest::newRow("primary of the window's own client")
            << Status::NotRegistered << none << true << int(SameClient) << "copied"
            << "from primary" << Source::PrimarySelection << 0;
        QTest::newRow("primary of another client ignored")
            << Status::NotRegistered << none << true << int(OtherClient) << "copied"
            << "copied" << Source::CopyChord << 1;
        QTest::newRow("stale primary skipped after an empty selection")
            << Status::Empty << none << true << int(SameClient) << none << none << Source::None << 1;
        QTest::newRow("blank selection comes back untrimmed by the copy")
            << Status::Selected << "   " << true << int(NoPrimary) << "   "
            << "   " << Source::CopyChord << 1;
        QTest::newRow("not answering: no primary, copy exactly as copied")
            << Status::NotAnswering << none << true << int(SameClient) << "\nline\n"
            << "\nline\n"
            << Source::CopyChord << 1;
        QTest::newRow("not trusted: accessibility skipped")
            << Status::Selected << "unread" << false << int(NoPrimary) << "copied"
            << "copied" << Source::CopyChord << 1;
        QTest::newRow("not trusted: primary read")
            << Status::Selected << "unread" << false << int(SameClient) << "copied"
            << "from primary" << Source::PrimarySelection << 0;
        QTest::newRow("not trusted and nothing read")
            << Status::Selected << "unread" << false << int(NoPrimary) << none << none << Source::None << 1;
        QTest::newRow("nothing anywhere")
            << Status::NoTextFocus << none << true << int(NoPrimary) << none << none << Source::None << 1;
        // A web page's selection outside a field: embedded objects stand for text accessibility does not give.
        const QString objects = QString(2, QChar(0xfffc));
        QTest::newRow("embedded objects only: primary read")
            << Status::Selected << objects << true << int(SameClient) << "copied"
            << "from primary" << Source::PrimarySelection << 0;
        QTest::newRow("embedded objects only: the copy")
            << Status::Selected << QString(objects + " ") << true << int(NoPrimary) << "copied"
            << "copied" << Source::CopyChord << 1;
    }
    void waysInOrder()
    {
        QFETCH(Status, accessibility);
        QFETCH(QString, accessibilityText);
        QFETCH(bool, trusted);
        QFETCH(int, primary);
        QFETCH(QString, copies);
        QFETCH(QString, expected);
        QFETCH(Source, source);
        QFETCH(int, chords);

        TextServicesFixture desk;
        desk.answerAccessibility(accessibility, accessibilityText);
        desk.platform.fakePermissions().trusted = trusted;
        desk.clipboard().selection = primary == SameClient ? "from primary" : "other app";
        desk.clipboard().selectionOwner = primary == SameClient ? 0x120002e : primary == OtherClient ? 0x1400010 : 0;
        desk.copies = copies;
        QSignalSpy permission(&desk.capture, &SelectionCapture::accessibilityPermissionNeeded);
        QSignalSpy readWithout(&desk.capture, &SelectionCapture::selectionReadWithoutAccessibility);

        const auto result = desk.captured();
        QVERIFY(result);
        QCOMPARE(result->text.has_value(), !expected.isNull());
        if (!expected.isNull())
            QCOMPARE(*result->text, expected);
        QCOMPARE(result->source, source);
        QCOMPARE(result->window.id, TextServicesFixture::editorWindow);
        QCOMPARE(desk.keys().sent.size(), chords);
        QCOMPARE(desk.accessibility().asked.size(), trusted ? 1 : 0);
        // Only a capture that failed asks for accessibility (an alert takes the focus); one that
        // read the text another way merely tells.
        QCOMPARE(permission.size(), !trusted && expected.isNull() ? 1 : 0);
        QCOMPARE(readWithout.size(), !trusted && !expected.isNull() ? 1 : 0);
    }

    void clipboardGivenBack_data()
    {
        using Formats = QMap<QString, QByteArray>;
        QTest::addColumn<Formats>("before");
        QTest::addColumn<Formats>("after");
        using Loss = ClipboardSnapshot::Loss;
        QTest::addColumn<bool>("notice"); // the user is told the clipboard could not be kept
        QTest::addColumn<Loss>("loss");   // how the clipboard's owner fails to hand its content over

        const Formats mine{{"text/plain", "mine"}, {"image/png", QByteArray("\x89PNG-bytes", 10)}};
        QTest::newRow("text and image restored") << mine << mine << false << Loss::None;
        QTest::newRow("empty clipboard given back empty") << Formats{} << Formats{} << false << Loss::None;
        QTest::newRow("too large to keep: emptied, and said")
            << Formats{{"text/plain", "mine"}, {"image/png", QByteArray(ClipboardSnapshot::maxBytes, 'x')}} << Formats{}
            << true << Loss::TooLarge;
        QTest::newRow("secret never kept: emptied, not left holding the selection")
            << Formats{{"text/plain", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}} << Formats{} << false
            << Loss::None;
        QTest::newRow("owner not answering: the capture goes on, emptied, and said")
            << mine << Formats{} << true << Loss::NotAnswering;
        QTest::newRow("owner stopped sending it: the capture goes on, emptied, and said why")
            << mine << Formats{} << true << Loss::Stalled;
    }
    void clipboardGivenBack()
    {
        using Formats = QMap<QString, QByteArray>;
        QFETCH(Formats, before);
        QFETCH(Formats, after);
        using Loss = ClipboardSnapshot::Loss;
        QFETCH(bool, notice);
        QFETCH(Loss, loss);

        TextServicesFixture desk;
        desk.clipboard().setContent(before);
        desk.clipboard().ownerHung = loss == Loss::NotAnswering;
        if (loss == Loss::Stalled)
            desk.clipboard().transferLoss = loss;
        desk.copies = "copied";
        QSignalSpy notices(&desk.capture, &SelectionCapture::notice);
        const auto result = desk.captured();
        QVERIFY(result);
        QCOMPARE(result->text.value_or(QString()), QString("copied"));
        QCOMPARE(result->clipboardNotKept, notice);
        QCOMPARE(result->clipboardLoss, loss);
        QCOMPARE(desk.clipboard().content.keys(), after.keys());
        QVERIFY(desk.clipboard().content == after);
        QCOMPARE(notices.size(), notice ? 1 : 0);
        if (loss == Loss::NotAnswering)
            QVERIFY(notices.at(0).at(0).toString().contains("did not answer"));
        if (loss == Loss::Stalled)
            QVERIFY(notices.at(0).at(0).toString().contains("stopped sending"));
    }

    // The application that got the copy chord owns the clipboard and stops answering: no text
    // (not an empty selection), the user's clipboard back all the same, and the user told.
    void copiedTextNotHandedOver()
    {
        TextServicesFixture desk;
        desk.answerAccessibility(Status::NotAnswering);
        desk.clipboard().setContent({{"text/plain", "mine"}});
        desk.copies = "copied";
        // The copying application, once it owns the clipboard.
        QObject::connect(&desk.clipboard(), &ClipboardService::changed, [&] { desk.clipboard().ownerHung = true; });
        QSignalSpy notices(&desk.capture, &SelectionCapture::notice);
        const auto result = desk.captured();
        QVERIFY(result);
        QVERIFY(!result->text);
        QVERIFY(!result->selectionEmpty);
        QCOMPARE(result->copyLoss, ClipboardSnapshot::Loss::NotAnswering);
        QCOMPARE(desk.clipboard().text(), QString("mine"));
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.at(0).at(0).toString().contains("could not be read"));
    }

    void noCopyLeavesClipboardAlone()
    {
        TextServicesFixture desk;
        desk.clipboard().setContent({{"text/plain", "mine"}});
        const quint64 changes = desk.clipboard().changeCount();
        const auto result = desk.captured();
        QVERIFY(result && !result->text);
        QCOMPARE(desk.clipboard().changeCount(), changes);
        QCOMPARE(desk.clipboard().restores, 0);
    }

    // Every copy key is a control character for some terminal's program (Ctrl+Shift+C is ^C in
    // xterm): a terminal's selection is read from PRIMARY, or not at all.
    void terminalsNeverGetTheCopyChord_data()
    {
        QTest::addColumn<bool>("terminalWindow");
        QTest::addColumn<Status>("accessibility");
        QTest::addColumn<bool>("terminalRole");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QString>("expected"); // null: no text
        QTest::addColumn<int>("chords");
        const QString none;
        QTest::newRow("editor copies") << false << Status::Empty << false << int(NoPrimary) << "ls -l" << 1;
        QTest::newRow("terminal by window class, its own primary")
            << true << Status::NotRegistered << false << int(SameClient) << "from primary" << 0;
        QTest::newRow("terminal by window class, no primary")
            << true << Status::NotRegistered << false << int(OtherClient) << none << 0;
        QTest::newRow("terminal by accessibility role, nothing selected")
            << false << Status::Empty << true << int(SameClient) << none << 0;
        QTest::newRow("terminal not answering") << true << Status::NotAnswering << true << int(SameClient) << none << 0;
    }
    void terminalsNeverGetTheCopyChord()
    {
        QFETCH(bool, terminalWindow);
        QFETCH(Status, accessibility);
        QFETCH(bool, terminalRole);
        QFETCH(int, primary);
        QFETCH(QString, expected);
        QFETCH(int, chords);
        TextServicesFixture desk;
        desk.windows().windows.first().isTerminal = terminalWindow;
        desk.answerAccessibility(accessibility);
        desk.accessibility().selection.terminal = terminalRole;
        desk.clipboard().selection = primary == SameClient ? "from primary" : "other app";
        desk.clipboard().selectionOwner = primary == SameClient ? 0x120002e : primary == OtherClient ? 0x1400010 : 0;
        desk.copies = "ls -l";
        const auto result = desk.captured();
        QVERIFY(result);
        QCOMPARE(result->text.value_or(QString()), expected.isNull() ? QString() : expected);
        QCOMPARE(result->text.has_value(), !expected.isNull());
        QCOMPARE(result->terminal, terminalWindow || terminalRole);
        QCOMPARE(desk.keys().sent.size(), chords);
    }

    void hugeCopyIsCapped()
    {
        TextServicesFixture desk;
        desk.copies = QString(AccessibilityService::maxSelectionChars + 10, QLatin1Char('a'));
        const auto result = desk.captured();
        QVERIFY(result && result->text);
        // One character over the cap: whoever holds it can tell it is not the whole selection.
        QCOMPARE(result->text->size(), AccessibilityService::maxSelectionChars + 1);
        QVERIFY(result->truncated);
    }

    void failuresGiveNoText_data()
    {
        QTest::addColumn<bool>("activeWindow");
        QTest::addColumn<bool>("keysWork");
        QTest::newRow("no active window") << false << true;
        QTest::newRow("keys cannot be sent") << true << false;
    }
    void failuresGiveNoText()
    {
        QFETCH(bool, activeWindow);
        QFETCH(bool, keysWork);
        TextServicesFixture desk;
        if (!activeWindow)
            desk.windows().active = 0;
        desk.keys().available = keysWork;
        desk.copies = "copied";
        desk.clipboard().setContent({{"text/plain", "mine"}});
        const auto result = desk.captured();
        QVERIFY(result);
        QVERIFY(!result->text);
        QCOMPARE(desk.clipboard().text(), QString("mine"));
        QVERIFY(desk.keys().sent.isEmpty());
    }

    void currentLineIsSelectedThenRead()
    {
        TextServicesFixture desk;
        // The application has a selection only once it got the chord.
        desk.keys().onChord = [&](KeySynthesizer::Chord chord, bool) {
            if (chord == KeySynthesizer::Chord::SelectToLineStart)
                desk.answerAccessibility(Status::Selected, "helo world");
        };
        std::optional<CapturedSelection> line;
        desk.capture.getCurrentLine([&](const CapturedSelection& selection) { line = selection; });
        QTRY_VERIFY(line.has_value());
        QCOMPARE(line->text, std::optional<QString>("helo world"));
        QCOMPARE(line->window.id, TextServicesFixture::editorWindow);
        // Read, it is unselected at once: a key typed while its fix is asked for must not replace it.
        QCOMPARE(desk.keys().sent.size(), 2);
        QCOMPARE(desk.keys().sent.first().chord, KeySynthesizer::Chord::SelectToLineStart);
        QCOMPARE(desk.keys().sent.last().chord, KeySynthesizer::Chord::Unselect);
        for (const FakeKeySynthesizer::Sent& sent : desk.keys().sent) {
            QVERIFY(!sent.terminal);
            QCOMPARE(sent.window, TextServicesFixture::editorWindow);
        }
    }

    // The key's window is recorded once: a window that becomes active after the key (before the
    // line is selected, while the selection settles, or while a chord waits for the user to let go
    // of the shortcut's modifiers) gets no chord, and nothing is read there.
    void currentLineChordsGoOnlyToTheKeysWindow_data()
    {
        QTest::addColumn<int>("when");
        QTest::addColumn<int>("chordsSent");
        QTest::newRow("before the line is selected") << int(BeforeSelect) << 0;
        QTest::newRow("while the selection settles") << int(WhileSettling) << 1;
        QTest::newRow("while Shift+Home waits for held modifiers") << int(ModifiersHeldAtSelect) << 0;
        QTest::newRow("while the copy waits for held modifiers") << int(ModifiersHeldAtCopy) << 1;
    }
    void currentLineChordsGoOnlyToTheKeysWindow()
    {
        QFETCH(int, when);
        QFETCH(int, chordsSent);
        TextServicesFixture desk;
        constexpr quint64 other = 0x2200005;
        const auto switchToOther = [&] { desk.windows().addWindow(other, "Browser", "page", 5151); };
        // With accessibility, the role of the focused element is asked before the line is selected.
        desk.capture.setStages(when == BeforeSelect ? SelectionCapture::AllStages : SelectionCapture::CopyChordStage);
        desk.copies = "the other window's text";
        desk.clipboard().setContent({{"text/plain", "mine"}});
        std::optional<CapturedSelection> line;
        QSignalSpy notices(&desk.capture, &SelectionCapture::notice);
        // The chord is due while the editor is still active; the user clicks elsewhere before letting go.
        desk.keys().whileModifiersHeld = [&] {
            switchToOther();
            desk.keys().releaseModifiers();
        };
        if (when == ModifiersHeldAtSelect)
            desk.keys().holdModifiers();
        if (when == WhileSettling || when == ModifiersHeldAtCopy) { // the line's selection went to the editor
            desk.keys().onChord = [&, editor = desk.keys().onChord](KeySynthesizer::Chord chord, bool terminal) {
                editor(chord, terminal);
                if (chord != KeySynthesizer::Chord::SelectToLineStart)
                    return;
                if (when == WhileSettling)
                    switchToOther();
                else
                    desk.keys().holdModifiers();
            };
        }
        desk.capture.getCurrentLine([&](const CapturedSelection& selection) { line = selection; });
        if (when == BeforeSelect)
            switchToOther();
        QTRY_VERIFY(line.has_value());
        QVERIFY(!line->text);
        QVERIFY(line->windowLeft);
        QCOMPARE(line->window.id, TextServicesFixture::editorWindow);
        for (const FakeKeySynthesizer::Sent& sent : desk.keys().sent)
            QCOMPARE(sent.window, TextServicesFixture::editorWindow);
        QCOMPARE(desk.keys().sent.size(), chordsSent);
        QCOMPARE(desk.clipboard().text(), QString("mine")); // nothing copied from the other window
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), ClipboardNotices::windowLeft());
    }

    // The line is selected only in its capture's turn for the clipboard: a paste queued before it
    // (a dictation into the same window whose reader has not read yet) lands first, and when the user
    // ends the wait nothing at all reaches the window.
    void currentLineSelectedOnlyInItsTurn_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the paste is read") << "read";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("a key typed") << "typed";
        QTest::newRow("our picker opens, then closes") << "panel";
    }
    void currentLineSelectedOnlyInItsTurn()
    {
        QFETCH(QString, meanwhile);
        TextServicesFixture desk;
        desk.lineBeforeCaret = "helo world";
        QSignalSpy waiting(&desk.loans, &ClipboardLoans::waitingForReader);
        QObject paster;
        ClipboardLoan* paste = nullptr;
        desk.loans.borrow(&paster, false, [&](ClipboardLoan& loan) { paste = &loan; });
        QTRY_VERIFY(paste);
        paste->offer("dictated", false);
        paste->watchReader(TextServicesFixture::editorWindow);
        paste->awaitReader(60000, [&](ClipboardLoan::Read) { paste->giveBack(); });

        std::optional<CapturedSelection> line;
        desk.capture.getCurrentLine([&](const CapturedSelection& selection) { line = selection; });
        QTRY_COMPARE(waiting.size(), 1);
        QVERIFY(desk.keys().sent.isEmpty()); // the paste ahead would replace a line selected now
        if (meanwhile == "Escape")
            desk.loans.endWaits(ClipboardLoan::WaitEnd::Escape);
        else if (meanwhile == "typed")
            desk.windows().typeKey();
        if (meanwhile == "panel") { // ours: it ends no wait, and the line waits for its window
            constexpr quint64 picker = 0x2200005;
            desk.windows().addWindow(picker, "Quillo", "picker", QCoreApplication::applicationPid());
            desk.windows().switchTo(picker);
        }
        if (meanwhile == "read" || meanwhile == "panel")
            emit desk.clipboard().offeredTextRead(TextServicesFixture::editorWindow);
        if (meanwhile == "panel") {
            QTRY_VERIFY(!desk.loans.isWaitingForReader());
            QCoreApplication::processEvents();
            QVERIFY(desk.keys().sent.isEmpty()); // not into our picker
            desk.windows().switchTo(TextServicesFixture::editorWindow);
        }
        QTRY_VERIFY(line);
        const bool read = meanwhile == "read" || meanwhile == "panel";
        QCOMPARE(line->text, read ? std::optional<QString>("helo world") : std::nullopt);
        QCOMPARE(line->abandoned, !read);
        QCOMPARE(desk.keys().sent.size(), read ? 2 : 0); // Shift+Home, Right once read
    }

    // The line's capture takes the clipboard's turn before it selects the line (a paste of ours queued
    // ahead of it, unread, lands first), yet touches the user's clipboard only for a copy chord: a line
    // read through accessibility never reads it, one read by the copy keeps it and gives it back.
    void currentLineKeepsTheClipboardOnlyForItsCopy_data()
    {
        QTest::addColumn<bool>("accessible"); // the line is read through accessibility, else by the copy chord
        QTest::addColumn<bool>("pasteAhead"); // a paste of ours into the same window, unread at the key
        QTest::newRow("accessibility") << true << false;
        QTest::newRow("accessibility, behind an unread paste") << true << true;
        QTest::newRow("the copy chord") << false << false;
        QTest::newRow("the copy chord, behind an unread paste") << false << true;
    }
    void currentLineKeepsTheClipboardOnlyForItsCopy()
    {
        QFETCH(bool, accessible);
        QFETCH(bool, pasteAhead);
        TextServicesFixture desk;
        desk.clipboard().setContent({{"text/plain", "mine"}, {"image/png", "PNG"}});
        if (accessible)
            desk.lineBeforeCaret = "helo world";
        else
            desk.copies = "helo world"; // no accessibility: the copy reads the line
        QObject paster;
        ClipboardLoan* paste = nullptr;
        if (pasteAhead) {
            desk.loans.borrow(&paster, false, [&](ClipboardLoan& loan) { paste = &loan; });
            QTRY_VERIFY(paste);
            paste->offer("dictated", false);
            paste->watchReader(TextServicesFixture::editorWindow);
            paste->awaitReader(60000, [&](ClipboardLoan::Read) { paste->giveBack(); });
        }
        const int snapshots = desk.clipboard().snapshots;
        const int reads = desk.clipboard().reads;
        std::optional<CapturedSelection> line;
        desk.capture.getCurrentLine([&](const CapturedSelection& selection) { line = selection; });
        if (pasteAhead) {
            QTRY_VERIFY(desk.loans.isWaitingForReader());
            QVERIFY(desk.keys().sent.isEmpty());
            QCOMPARE(desk.clipboard().text(), QString("dictated")); // still there for its late reader
            emit desk.clipboard().offeredTextRead(TextServicesFixture::editorWindow);
        }
        QTRY_VERIFY(line);
        QCOMPARE(line->text, std::optional<QString>("helo world"));
        QCOMPARE(line->source, accessible ? Source::Accessibility : Source::CopyChord);
        QList<KeySynthesizer::Chord> chords;
        for (const FakeKeySynthesizer::Sent& sent : desk.keys().sent)
            chords << sent.chord;
        QList<KeySynthesizer::Chord> expected{KeySynthesizer::Chord::SelectToLineStart};
        if (!accessible)
            expected << KeySynthesizer::Chord::Copy;
        expected << KeySynthesizer::Chord::Unselect;
        QCOMPARE(chords, expected);
        QCOMPARE(desk.clipboard().snapshots - snapshots, accessible ? 0 : 1);
        QCOMPARE(desk.clipboard().reads - reads, accessible ? 0 : 1); // the copy's text
        QTRY_COMPARE(desk.clipboard().text(), QString("mine"));
        QCOMPARE(desk.clipboard().content.value("image/png"), QByteArray("PNG"));
    }

    // The line is unselected as soon as it is read, before its fix is asked for, unless the user typed
    // meanwhile (their key replaced it) or there was nothing on the line (Right would move the caret);
    // while our picker has the window it waits for the line's window. The work's end undoes only a
    // selection made again for a paste that did not go out; nothing once nothing of ours is selected.
    void currentLineUnselectedOnceRead_data()
    {
        QTest::addColumn<QString>("lineText");
        QTest::addColumn<QString>("meanwhile"); // between the line's Shift+Home and its read
        QTest::addColumn<QString>("then");      // after the read: "selected again" for the paste, or nothing
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<int>("unselects");
        QTest::newRow("read, not pasted") << "helo world" << QString() << QString() << false << 1;
        QTest::newRow("read, pasted over") << "helo world" << QString() << "selected again" << true << 1;
        QTest::newRow("selected again, its paste not sent")
            << "helo world" << QString() << "selected again" << false << 2;
        QTest::newRow("the user typed as it was read") << "helo world"
                                                       << "typed" << QString() << false << 0;
        QTest::newRow("our picker has the window as it is read") << "helo world"
                                                                 << "picker" << QString() << false << 1;
        QTest::newRow("nothing on the line") << "" << QString() << QString() << false << 0;
    }
    void currentLineUnselectedOnceRead()
    {
        QFETCH(QString, lineText);
        QFETCH(QString, meanwhile);
        QFETCH(QString, then);
        QFETCH(bool, pasted);
        QFETCH(int, unselects);
        TextServicesFixture desk;
        desk.lineBeforeCaret = lineText;
        constexpr quint64 picker = 0x2200005;
        desk.keys().onChord = [&, editor = desk.keys().onChord](KeySynthesizer::Chord chord, bool terminal) {
            editor(chord, terminal);
            if (chord != KeySynthesizer::Chord::SelectToLineStart || std::exchange(meanwhile, QString()).isEmpty())
                return;
            if (meanwhile == QStringLiteral("typed")) {
                desk.windows().typeKey();
            } else {
                desk.windows().addWindow(picker, "Quillo", "picker", QCoreApplication::applicationPid());
                desk.windows().switchTo(picker);
            }
        };
        const QString wanted = meanwhile;
        std::optional<CapturedSelection> line;
        desk.capture.getCurrentLine([&](const CapturedSelection& selection) { line = selection; });
        QTRY_VERIFY(line);
        const auto sentOf = [&](KeySynthesizer::Chord chord) {
            return std::count_if(desk.keys().sent.begin(), desk.keys().sent.end(),
                [chord](const FakeKeySynthesizer::Sent& sent) { return sent.chord == chord; });
        };
        if (wanted == QStringLiteral("picker")) {
            QCoreApplication::processEvents();
            QCOMPARE(sentOf(KeySynthesizer::Chord::Unselect), 0); // never into our picker
            desk.windows().switchTo(TextServicesFixture::editorWindow);
        }
        QTRY_COMPARE(sentOf(KeySynthesizer::Chord::Unselect), std::min(unselects, 1));
        if (then == QStringLiteral("selected again")) {
            std::optional<SelectionCapture::LineAgain> again;
            desk.capture.selectLineAgain(line->lineSelection, [&](SelectionCapture::LineAgain a) { again = a; });
            QTRY_VERIFY(again);
            QCOMPARE(*again, SelectionCapture::LineAgain::Selected);
        }
        desk.capture.endLine(*line, pasted);
        desk.capture.endLine(*line, pasted); // told twice, undone once
        QTRY_COMPARE(sentOf(KeySynthesizer::Chord::Unselect), unselects);
        QCoreApplication::processEvents(); // a chord goes out from the event loop
        QCOMPARE(sentOf(KeySynthesizer::Chord::Unselect), unselects);
        for (const FakeKeySynthesizer::Sent& sent : desk.keys().sent)
            QCOMPARE(sent.window, TextServicesFixture::editorWindow);
    }

    // The line is selected again for its fix's paste only when the user made no move in its window
    // since the key, and only if it still holds the text read (checked by accessibility, the way it was
    // read): else nothing of ours goes there, or the line is unselected again, and the answer says why.
    void currentLineSelectedAgainForItsPaste_data()
    {
        QTest::addColumn<QString>("meanwhile"); // after the line was read
        QTest::addColumn<SelectionCapture::LineAgain>("again");
        QTest::addColumn<QList<KeySynthesizer::Chord>>("chords"); // sent after the read
        using Chord = KeySynthesizer::Chord;
        using Again = SelectionCapture::LineAgain;
        QTest::newRow("no move") << QString() << Again::Selected << QList<Chord>{Chord::SelectToLineStart};
        QTest::newRow("a key typed") << "typed" << Again::KeyTyped << QList<Chord>{};
        QTest::newRow("Escape") << "Escape" << Again::Escaped << QList<Chord>{};
        QTest::newRow("a click in its window") << "click" << Again::Clicked << QList<Chord>{};
        QTest::newRow("another window, and back") << "left" << Again::Left << QList<Chord>{};
        QTest::newRow("the line changed")
            << "changed" << Again::Changed << QList<Chord>{Chord::SelectToLineStart, Chord::Unselect};
        QTest::newRow("our picker has the window, then closes")
            << "picker" << Again::Selected << QList<Chord>{Chord::SelectToLineStart};
    }
    void currentLineSelectedAgainForItsPaste()
    {
        QFETCH(QString, meanwhile);
        QFETCH(SelectionCapture::LineAgain, again);
        QFETCH(QList<KeySynthesizer::Chord>, chords);
        TextServicesFixture desk;
        desk.lineBeforeCaret = "helo world";
        std::optional<CapturedSelection> line;
        desk.capture.getCurrentLine([&](const CapturedSelection& selection) { line = selection; });
        QTRY_VERIFY(line);
        QCOMPARE(line->source, Source::Accessibility);
        QTRY_COMPARE(desk.keys().sent.size(), 2); // Shift+Home, then Right once read
        desk.keys().sent.clear();
        constexpr quint64 other = 0x2200005;
        if (meanwhile == "typed")
            desk.windows().typeKey();
        else if (meanwhile == "Escape")
            desk.capture.stopLines();
        else if (meanwhile == "click")
            desk.windows().pressPointer();
        else if (meanwhile == "changed")
            desk.lineBeforeCaret = "helo world, and more";
        if (meanwhile == "left") {
            desk.windows().addWindow(other, "Browser", "page", 5151);
            desk.windows().switchTo(other);
            desk.windows().switchTo(TextServicesFixture::editorWindow);
        }
        if (meanwhile == "picker") {
            desk.windows().addWindow(other, "Quillo", "picker", QCoreApplication::applicationPid());
            desk.windows().switchTo(other);
        }
        std::optional<SelectionCapture::LineAgain> answer;
        desk.capture.selectLineAgain(line->lineSelection, [&](SelectionCapture::LineAgain a) { answer = a; });
        QVERIFY(!answer); // never inside the call
        if (meanwhile == "picker") {
            QCoreApplication::processEvents();
            QVERIFY(!answer);
            desk.windows().switchTo(TextServicesFixture::editorWindow);
        }
        QTRY_VERIFY(answer);
        QCOMPARE(*answer, again);
        QCoreApplication::processEvents();
        QList<KeySynthesizer::Chord> sent;
        for (const FakeKeySynthesizer::Sent& one : desk.keys().sent) {
            sent << one.chord;
            QCOMPARE(one.window, TextServicesFixture::editorWindow);
        }
        QCOMPARE(sent, chords);
    }

    // A terminal cannot select its line by keys; its PRIMARY holds what was selected earlier.
    // Nothing is sent to it and nothing read: the answer only says it is a terminal. One that
    // only the role of its focused element tells apart is asked about before any key goes out.
    void currentLineOfATerminalIsNeverRead_data()
    {
        QTest::addColumn<bool>("byRoleOnly");
        QTest::newRow("known by its window") << false;
        QTest::newRow("known by its accessibility role only") << true;
    }
    void currentLineOfATerminalIsNeverRead()
    {
        QFETCH(bool, byRoleOnly);
        TextServicesFixture desk;
        desk.windows().windows.first().isTerminal = !byRoleOnly;
        desk.lineBeforeCaret = "rm -rf build"; // what Shift+Home would select
        desk.answerAccessibility(Status::Selected, "rm -rf build");
        desk.accessibility().selection.terminal = byRoleOnly;
        desk.clipboard().selection = "rm -rf build";
        desk.clipboard().selectionOwner = 0x120002e; // the terminal's own
        std::optional<CapturedSelection> line;
        desk.capture.getCurrentLine([&](const CapturedSelection& selection) { line = selection; });
        QVERIFY(!line.has_value()); // never answered inside the call
        QTRY_VERIFY(line.has_value());
        QVERIFY(!line->text);
        QVERIFY(line->terminal);
        QCOMPARE(line->window.id, TextServicesFixture::editorWindow);
        QVERIFY(line->window.isTerminal); // where an answer would go knows it too
        QVERIFY(desk.keys().sent.isEmpty());
        QCOMPARE(desk.accessibility().asked.size(), byRoleOnly ? 1 : 0);
    }

    void capturesRunOneAtATime()
    {
        TextServicesFixture desk;
        desk.copies = "copied";
        QStringList answers;
        desk.capture.getSelectedText([&](const CapturedSelection& s) {
            answers << s.text.value_or("none");
            desk.copies = "second";
        });
        desk.capture.getSelectedText([&](const CapturedSelection& s) { answers << s.text.value_or("none"); });
        QVERIFY(desk.capture.isBusy());
        QTRY_COMPARE(answers, (QStringList{"copied", "second"}));
        QTRY_VERIFY(!desk.capture.isBusy());
    }

    // While a paste's reader has not read yet, the copy chord waits: the capture says so at once,
    // and then goes only to the window where it was asked for. The user may move on during the
    // wait (no chord, told), cancel it (no chord, nothing said), or stay (the copy, after the read).
    void copyWaitsForAPastesReader_data()
    {
        QTest::addColumn<QString>("meanwhile"); // "stay", "leave" or "cancel"
        QTest::newRow("the user stays") << "stay";
        QTest::newRow("the user moves to another window") << "leave";
        QTest::newRow("Escape") << "cancel";
        QTest::newRow("the user copies something") << "copy";
    }
    void copyWaitsForAPastesReader()
    {
        QFETCH(QString, meanwhile);
        TextServicesFixture desk;
        constexpr quint64 other = 0x2200005;
        desk.windows().addWindow(other, "Browser", "page", 5151);
        desk.windows().active = TextServicesFixture::editorWindow;
        desk.copies = "selected";
        desk.clipboard().setText("mine");
        desk.capture.setStages(SelectionCapture::CopyChordStage);
        QSignalSpy waiting(&desk.loans, &ClipboardLoans::waitingForReader);
        QSignalSpy notices(&desk.capture, &SelectionCapture::notice);
        // A paste elsewhere whose reader has not read yet holds the clipboard.
        QObject paster;
        ClipboardLoan* paste = nullptr;
        desk.loans.borrow(&paster, false, [&](ClipboardLoan& loan) { paste = &loan; });
        QTRY_VERIFY(paste);
        paste->offer("fixed", false);
        paste->watchReader(other);
        // A copy of the user's leaves the paste unread until its deadline, which the capture waits for.
        paste->awaitReader(meanwhile == "copy" ? Timings::current().clipboardGiveBackDeadlineMs : 60000,
            [&](ClipboardLoan::Read) { paste->giveBack(); });

        std::optional<CapturedSelection> captured;
        desk.capture.getSelectedText([&](const CapturedSelection& s) { captured = s; });
        QTRY_COMPARE(waiting.size(), 1); // said before anything is read
        QCOMPARE(waiting.at(0).at(0).toBool(), true);
        if (meanwhile == "cancel") {
            desk.loans.endWaits(ClipboardLoan::WaitEnd::Escape);
        } else if (meanwhile == "copy") {
            // The user's own copy takes the pasted text's place and stays theirs; the paste's reader may
            // still read until its deadline, and must get that copy: the capture copies only after it.
            desk.clipboard().setContent({{"text/plain", "copied meanwhile"}});
            QVERIFY(!captured && desk.keys().sent.isEmpty());
        } else {
            if (meanwhile == "leave")
                desk.windows().active = other;
            emit desk.clipboard().offeredTextRead(other); // the paste's reader reads at last
        }
        QTRY_VERIFY(captured);
        QCOMPARE(waiting.last().at(0).toBool(), false);
        const bool copied = meanwhile == "stay" || meanwhile == "copy";
        QCOMPARE(captured->text, copied ? std::optional<QString>("selected") : std::nullopt);
        QCOMPARE(captured->abandoned, !copied);
        QCOMPARE(captured->windowLeft, meanwhile == "leave");
        QCOMPARE(desk.keys().sent.size(), copied ? 1 : 0); // no copy chord to any other window
        QCOMPARE(notices.size(), meanwhile == "leave" ? 1 : 0);
        if (meanwhile == "leave")
            QCOMPARE(notices.at(0).at(0).toString(), ClipboardNotices::windowLeft());
        const QString left = meanwhile == "cancel" ? QString("fixed")
            : meanwhile == "copy"                  ? QString("copied meanwhile")
                                                   : QString("mine");
        QTRY_COMPARE(desk.clipboard().text(), left);
    }
};

QTEST_MAIN(TestSelectionCapture)
#include "tst_selectioncapture.moc"
