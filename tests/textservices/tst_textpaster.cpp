#include "OwnWindows.h"
#include "ClipboardNotices.h"
#include "PasterNotices.h"
#include "TextPaster.h"
#include "TextServicesFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

using Outcome = TextPaster::Outcome;
Q_DECLARE_METATYPE(Outcome)
using Formats = QMap<QString, QByteArray>;
Q_DECLARE_METATYPE(ClipboardSnapshot::Loss)

class TestTextPaster : public QObject {
    Q_OBJECT

    static constexpr quint64 otherWindow = 0x1600005;
    // Our own windows: two that take no text and one whose field has the keyboard.
    static constexpr quint64 reminder = 0x1a00003;
    static constexpr quint64 dashboard = 0x1a00005;
    static constexpr quint64 field = 0x1a00007;

    struct Desk : TextServicesFixture {
        TextPaster paster{platform, capture, loans, &own};
        WindowInfo source;

        Desk()
        {
            source = windows().windows.first();
            windows().addWindow(otherWindow, "Quillo", "picker"); // our panel has the focus now
        }
        std::optional<Outcome> paste(const QString& text)
        {
            std::optional<Outcome> outcome;
            paster.pasteText(text, source, [&](Outcome o, const LeftTextRef&) { outcome = o; });
            if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 5000))
                return std::nullopt;
            return outcome;
        }
        QList<FakeKeySynthesizer::Sent> pastes()
        {
            QList<FakeKeySynthesizer::Sent> found;
            for (const auto& sent : platform.fakeKeys().sent) {
                if (sent.chord == KeySynthesizer::Chord::Paste)
                    found << sent;
            }
            return found;
        }
    };

private slots:
    void framedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("three trailing breaks over one") << "fixed\n\n\n"
                                                        << "old\n"
                                                        << "fixed\n";
        QTest::newRow("breaks mirrored at both ends") << "fixed"
                                                      << "\nold\n"
                                                      << "\nfixed\n";
        QTest::newRow("text keeps its own breaks") << "\nfixed\n"
                                                   << "\nold\n"
                                                   << "\nfixed\n";
        QTest::newRow("no selection") << "fixed"
                                      << ""
                                      << "fixed";
        QTest::newRow("trailing breaks of the text alone") << "a\n\nb\n\n"
                                                           << "old"
                                                           << "a\n\nb";
        // The service trims: the selection's own blanks go back, never joining the next word.
        QTest::newRow("trailing space kept") << "I would love."
                                             << "i wuold luv "
                                             << "I would love. ";
        QTest::newRow("indent and blank lines kept") << "  Fixed.\n"
                                                     << "\t  old\n\n"
                                                     << "\t  Fixed.\n\n";
        QTest::newRow("blank selection: the text as it is") << "fixed\n"
                                                            << "  "
                                                            << "fixed\n";
        // The rewrite takes the selection's line endings: no CR that the document did not have.
        QTest::newRow("CRLF rewrite over LF lines") << "One.\r\nTwo.\rThree."
                                                    << "one\ntwo\nthree\n"
                                                    << "One.\nTwo.\nThree.\n";
        QTest::newRow("LF rewrite over CRLF lines") << "One.\nTwo.\r\n"
                                                    << "one\r\ntwo\r\n"
                                                    << "One.\r\nTwo.\r\n";
    }
    void framedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, selection);
        QFETCH(QString, pasted);
        QCOMPARE(TextPaster::framedText(text, selection), pasted);
    }

    void pastesIntoTheSourceWindow()
    {
        Desk desk;
        desk.copies = "\nold line\n"; // the selection is a whole line, breaks included
        const auto outcome = desk.paste("new line");
        QCOMPARE(outcome, Outcome::Pasted);
        QCOMPARE(desk.windows().activations, QList<quint64>{TextServicesFixture::editorWindow});
        const auto pastes = desk.pastes();
        QCOMPARE(pastes.size(), 1);
        QCOMPARE(pastes.first().window, TextServicesFixture::editorWindow);
        QVERIFY(!pastes.first().terminal);
        QCOMPARE(desk.pasted, QStringList{"\nnew line\n"});
    }

    void knownSelectionIsNotReadAgain()
    {
        Desk desk;
        std::optional<Outcome> outcome;
        desk.paster.pasteText("new line", "\nold line\n", desk.source,
            [&](Outcome o, const LeftTextRef&) { outcome = o; });
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(*outcome, Outcome::Pasted);
        QCOMPARE(desk.pasted, QStringList{"\nnew line\n"});
        for (const auto& sent : desk.platform.fakeKeys().sent)
            QVERIFY(sent.chord == KeySynthesizer::Chord::Paste); // no copy chord to read it
    }

    // A terminal gets its own paste key with the text on PRIMARY too (xterm's Shift+Insert reads
    // it), and shows that it pasted only by asking for the text.
    void terminalPasteCountsWhenTheTerminalTakesIt_data()
    {
        QTest::addColumn<quint64>("reader"); // the window that asks for the text after the key; 0: none
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("the terminal asks for the text")
            << quint64(TextServicesFixture::editorWindow + 7) << Outcome::Pasted;
        QTest::newRow("the key pasted nothing") << quint64(0) << Outcome::NotTaken;
        QTest::newRow("another client reads it") << quint64(0x3a00001) << Outcome::NotTaken;
    }
    void terminalPasteCountsWhenTheTerminalTakesIt()
    {
        QFETCH(quint64, reader);
        QFETCH(Outcome, outcome);
        Desk desk;
        desk.source.isTerminal = true;
        desk.keys().onChord = [&](KeySynthesizer::Chord chord, bool) {
            if (chord == KeySynthesizer::Chord::Paste && reader)
                QTimer::singleShot(0, &desk.clipboard(), [&] { emit desk.clipboard().offeredTextRead(reader); });
        };
        desk.clipboard().setSelectionText("ls -l\n"); // a whole line, selected with the mouse
        desk.clipboard().selectionOwner = TextServicesFixture::editorWindow;
        QCOMPARE(desk.paste("echo hi\n"), outcome);
        QCOMPARE(desk.pastes().size(), 1);
        QVERIFY(desk.pastes().first().terminal);
        // Typed at the prompt, not put in place of the line: no line break that would run it,
        // neither the selection's nor the text's own.
        QCOMPARE(desk.clipboard().selection, QString("echo hi"));
        QCOMPARE(desk.clipboard().text(), QString("echo hi"));
    }

    void readsBeforeThePasteKeyDoNotCount()
    {
        Desk desk;
        desk.source.isTerminal = true;
        desk.ignoresPaste = true;
        std::optional<Outcome> outcome;
        desk.paster.pasteText("echo hi", QString(), desk.source, [&](Outcome o, const LeftTextRef&) { outcome = o; });
        emit desk.clipboard().offeredTextRead(0); // a clipboard manager copies what we offer at once
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
        QCOMPARE(*outcome, Outcome::NotTaken);
    }

    void pastedBackUnlessTheUserMovedOn_data()
    {
        QTest::addColumn<QString>("active"); // the window active when the answer arrives
        QTest::addColumn<bool>("validSource");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("the source") << "source" << true << Outcome::Pasted;
        QTest::newRow("a panel of ours over it") << "ours" << true << Outcome::Pasted;
        QTest::newRow("none") << "none" << true << Outcome::Pasted;
        QTest::newRow("another application's") << "other" << true << Outcome::MovedOn;
        QTest::newRow("no source to go back to") << "source" << false << Outcome::NoWindow;
        QTest::newRow("a source that takes no text") << "read-only" << true << Outcome::TakesNoText;
    }
    void pastedBackUnlessTheUserMovedOn()
    {
        QFETCH(QString, active);
        QFETCH(bool, validSource);
        QFETCH(Outcome, outcome);
        Desk desk;
        desk.clipboard().setText("mine");
        if (active == "source")
            desk.windows().active = TextServicesFixture::editorWindow;
        else if (active == "ours")
            desk.windows().windows.last().pid = QCoreApplication::applicationPid();
        else if (active == "none")
            desk.windows().active = 0;
        else
            desk.windows().addWindow(0x2400007, "Browser", "news");
        WindowInfo source = desk.source;
        source.takesNoText = active == "read-only"; // a web page's text, selected outside any field
        if (active == "read-only")
            desk.windows().active = TextServicesFixture::editorWindow;
        std::optional<Outcome> answer;
        desk.paster.pasteBack("new line", "old line", validSource ? source : WindowInfo(),
            [&](Outcome o, const LeftTextRef&) { answer = o; });
        QVERIFY(!answer); // never inside the call
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, outcome);
        const bool pasted = outcome == Outcome::Pasted;
        QCOMPARE(desk.windows().activations,
            pasted ? QList<quint64>{TextServicesFixture::editorWindow} : QList<quint64>());
        QCOMPARE(desk.pastes().size(), pasted ? 1 : 0);
        QCOMPARE(desk.pasted, pasted ? QStringList{"new line"} : QStringList());
        // Pasted, the user's clipboard comes back; not pasted, the text stays there.
        QTRY_COMPARE(desk.clipboard().text(), QString(pasted ? "mine" : "new line"));
    }

    void pastesAtTheCaretWithoutReadingASelection_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("editor") << false << "dictated words\n"
                                << "dictated words\n";
        // A line break typed into a terminal would run its command line, wherever it is.
        QTest::newRow("terminal") << true << "dictated words\r\n\n"
                                  << "dictated words";
        QTest::newRow("terminal, breaks inside and at the ends")
            << true << "\nfirst part\nsecond part\r\n\nthird\u2028part\n"
            << "first part second part third part";
    }
    void pastesAtTheCaretWithoutReadingASelection()
    {
        QFETCH(bool, terminal);
        QFETCH(QString, text);
        QFETCH(QString, pasted);
        TextServicesFixture desk;
        desk.windows().windows.first().isTerminal = terminal;
        desk.copies = "selected"; // a copy chord would find a selection: none may be sent
        TextPaster paster{desk.platform, desk.capture, desk.loans, &desk.own};
        std::optional<bool> done;
        paster.pasteAtCaret(text, {},
            [&](Paster::Outcome o, const LeftTextRef&) { done = o == Paster::Outcome::Pasted; });
        QVERIFY(!done.has_value()); // never answered inside the call
        QTRY_VERIFY(done.has_value());
        QVERIFY(*done);
        QCOMPARE(desk.keys().sent.size(), 1);
        QCOMPARE(desk.keys().sent.first().chord, KeySynthesizer::Chord::Paste);
        QCOMPARE(desk.keys().sent.first().window, TextServicesFixture::editorWindow);
        QCOMPARE(desk.keys().sent.first().terminal, terminal);
        QVERIFY(desk.windows().activations.isEmpty()); // it is the active window already
        QCOMPARE(desk.pasted, QStringList{pasted});    // what the window took
    }

    void notPastedAtTheCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("clipboard");
        enum { None, NoWindow, FocusLost, NoKeys, TakesNoText };
        QTest::newRow("empty text changes nothing") << "" << int(None) << "mine";
        QTest::newRow("accessibility says it takes no text") << "words" << int(TakesNoText) << "words";
        QTest::newRow("no active window") << "words" << int(NoWindow) << "words";
        QTest::newRow("focus moved away before the chord") << "words" << int(FocusLost) << "words";
        QTest::newRow("keys cannot be sent") << "words" << int(NoKeys) << "words";
    }
    void notPastedAtTheCaret()
    {
        QFETCH(QString, text);
        QFETCH(int, failure);
        QFETCH(QString, clipboard);
        TextServicesFixture desk;
        TextPaster paster{desk.platform, desk.capture, desk.loans, &desk.own};
        desk.clipboard().setText("mine");
        switch (failure) {
        case 1:
            desk.windows().active = 0;
            break;
        case 2:
            // The user clicks elsewhere as the clipboard is written.
            QObject::connect(&desk.clipboard(), &ClipboardService::changed,
                [&] { desk.windows().addWindow(otherWindow, "Other", "other"); });
            break;
        case 3:
            desk.keys().available = false;
            break;
        case 4: // a web page's body, nothing selected
            desk.platform.fakeAccessibility().selection.status = AccessibilityService::Selection::Status::Empty;
            desk.platform.fakeAccessibility().selection.readOnly = true;
            break;
        }
        std::optional<bool> pasted;
        paster.pasteAtCaret(text, {},
            [&](Paster::Outcome o, const LeftTextRef&) { pasted = o == Paster::Outcome::Pasted; });
        QTRY_VERIFY(pasted.has_value());
        QVERIFY(!*pasted);
        QVERIFY(desk.keys().sent.isEmpty());
        QCOMPARE(desk.clipboard().text(), clipboard);
    }

    // A dictation's transcript goes to the window it was dictated in when one of our own windows
    // took the focus meanwhile (a second start raised the dashboard); a window of another
    // application that the user went to takes it as before. Our picker opened over another window
    // keeps the focus: the user is there, and the transcript stays on the clipboard.
    void pastesAtTheCaretOfTheDictatedWindow_data()
    {
        QTest::addColumn<QString>("nowActive"); // "ours", "other", "picker over other", "picker over it"
        QTest::addColumn<bool>("targetGone");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<quint64>("into");
        const quint64 editor = TextServicesFixture::editorWindow;
        QTest::newRow("our dashboard took the focus") << "ours" << false << true << editor;
        QTest::newRow("our window, the dictated one closed") << "ours" << true << false << quint64(0);
        QTest::newRow("the user went to another application") << "other" << false << true << otherWindow;
        QTest::newRow("our picker over another window") << "picker over other" << false << false << quint64(0);
        QTest::newRow("our picker over the dictated window") << "picker over it" << false << true << editor;
        // A copy the user made since the hold key's press keeps the clipboard; the transcript goes to PRIMARY.
        QTest::newRow("our picker over another window, a copy since the key")
            << "picker over other, copied" << false << false << quint64(0);
    }
    void pastesAtTheCaretOfTheDictatedWindow()
    {
        QFETCH(QString, nowActive);
        QFETCH(bool, targetGone);
        QFETCH(bool, pasted);
        QFETCH(quint64, into);
        TextServicesFixture desk;
        TextPaster paster{desk.platform, desk.capture, desk.loans, &desk.own};
        const WindowInfo target = desk.windows().windows.first();
        desk.clipboard().setText("mine");
        const quint64 since = desk.loans.mark();
        const bool copied = nowActive.endsWith(", copied");
        if (copied)
            desk.clipboard().setContent({{"text/plain", "copied since"}});
        if (nowActive == "other") {
            desk.windows().addWindow(otherWindow, "Other", "other");
        } else {
            if (nowActive.startsWith("picker over other"))
                desk.windows().addWindow(otherWindow, "Other", "other");
            desk.windows().addWindow(0x1a00003, "Quillo", "Quillo", QCoreApplication::applicationPid());
            if (nowActive.startsWith("picker"))
                desk.own.over[0x1a00003] = nowActive == "picker over it" ? target.id : otherWindow;
        }
        if (targetGone)
            desk.windows().windows.removeFirst();
        std::optional<bool> done;
        paster.pasteAtCaret(
            "dictated", target, [&](Paster::Outcome o, const LeftTextRef&) { done = o == Paster::Outcome::Pasted; },
            since);
        QTRY_VERIFY(done.has_value());
        QCOMPARE(*done, pasted);
        if (pasted) {
            QCOMPARE(desk.keys().sent.size(), 1);
            QCOMPARE(desk.keys().sent.first().window, into);
            QCOMPARE(desk.pasted, QStringList{"dictated"});
        } else if (copied) {
            QVERIFY(desk.keys().sent.isEmpty());
            QCOMPARE(desk.clipboard().text(), QString("copied since"));
            QCOMPARE(desk.clipboard().selection, QString("dictated"));
        } else {
            QVERIFY(desk.keys().sent.isEmpty());
            QCOMPARE(desk.clipboard().text(), QString("dictated")); // kept for the user
        }
    }

    // Our windows that take no text (the reminder, the dashboard) never get a paste, as the window
    // a text is for or as the active one: the text stays on the clipboard. One of ours whose field
    // has the keyboard takes it; another application's window is re-activated as before. A text
    // for one of ours that closed meanwhile (the reminder, hidden for its next showing) says so.
    void neverPastedIntoOurWindowsWithoutText_data()
    {
        QTest::addColumn<QString>("road");   // "caret" (dictation) or "back" (a fix)
        QTest::addColumn<quint64>("target"); // the window the text is for; 0: the active one
        QTest::addColumn<quint64>("active");
        QTest::addColumn<bool>("reminderClosed");
        QTest::addColumn<quint64>("into"); // 0: not pasted
        const quint64 editor = TextServicesFixture::editorWindow;
        QTest::newRow("dictated in the clicked reminder") << "caret" << reminder << reminder << false << quint64(0);
        QTest::newRow("dictated with no window, the reminder active")
            << "caret" << quint64(0) << reminder << false << quint64(0);
        QTest::newRow("dictated in the dashboard, the reminder active now")
            << "caret" << dashboard << reminder << false << quint64(0);
        QTest::newRow("dictated in the editor, the reminder active now")
            << "caret" << editor << reminder << false << editor;
        QTest::newRow("dictated in the clicked reminder, closed during the hold: the editor active now")
            << "caret" << reminder << editor << true << quint64(0);
        QTest::newRow("dictated into our own field") << "caret" << field << field << false << field;
        QTest::newRow("a fix for the dashboard") << "back" << dashboard << dashboard << false << quint64(0);
        QTest::newRow("a fix for the editor, the reminder active") << "back" << editor << reminder << false << editor;
    }
    void neverPastedIntoOurWindowsWithoutText()
    {
        QFETCH(QString, road);
        QFETCH(quint64, target);
        QFETCH(quint64, active);
        QFETCH(bool, reminderClosed);
        QFETCH(quint64, into);
        struct Ours : OwnWindows {
            bool takesNoText(quint64 window) const override { return window == reminder || window == dashboard; }
            bool isOwn(quint64 window) const override
            {
                return window == reminder || window == dashboard || window == field;
            }
            bool isClosed(quint64 window) const override { return closed && window == reminder; }
            bool closed = false;
        } ours;
        ours.closed = reminderClosed;
        TextServicesFixture desk;
        TextPaster paster{desk.platform, desk.capture, desk.loans, &ours};
        for (const quint64 window : {reminder, dashboard, field})
            desk.windows().addWindow(window, "Quillo", "Quillo", QCoreApplication::applicationPid());
        desk.windows().active = active;
        desk.clipboard().setText("mine");
        WindowInfo info;
        for (const WindowInfo& window : desk.windows().windows) {
            if (window.id == target)
                info = window;
        }
        std::optional<Outcome> pasted;
        if (road == "caret")
            paster.pasteAtCaret("words", info, [&](Outcome o, const LeftTextRef&) { pasted = o; });
        else
            paster.pasteBack("words", "old", info, [&](Outcome o, const LeftTextRef&) { pasted = o; });
        QTRY_VERIFY(pasted.has_value());
        // The reason the user is told.
        QCOMPARE(*pasted, into ? Outcome::Pasted : reminderClosed ? Outcome::OwnWindowClosed : Outcome::OwnWindow);
        QCOMPARE(desk.keys().sent.size(), into ? 1 : 0);
        if (into) {
            QCOMPARE(desk.keys().sent.first().window, into);
            QCOMPARE(desk.pasted, QStringList{"words"});
        } else {
            QVERIFY(desk.windows().activations.isEmpty());
            QCOMPARE(desk.clipboard().text(), QString("words")); // kept for the user
        }
    }

    // After a confirmed paste the user's clipboard is given back as it was, every kept format,
    // once the application took the text; one that could not be kept is emptied, and the user told why.
    void clipboardGivenBackAfterThePaste_data()
    {
        using Loss = ClipboardSnapshot::Loss;
        QTest::addColumn<QString>("road");  // "selection", "terminal" or "caret"
        QTest::addColumn<Formats>("users"); // what the user had copied
        QTest::addColumn<Loss>("loss");     // how its owner failed to hand it over
        QTest::addColumn<QString>("notice");
        const Formats rich{{"text/plain", "copied"}, {"text/html", "<b>copied</b>"},
            {"image/png", QByteArray("\x89PNG\r\n\x1a\n", 8)}, {"application/x-custom", "own"}};
        const Formats text{{"text/plain", "copied"}};
        QTest::newRow("the application takes the text") << "selection" << rich << Loss::None << "";
        QTest::newRow("a terminal takes it") << "terminal" << rich << Loss::None << "";
        QTest::newRow("dictation at the caret") << "caret" << rich << Loss::None << "";
        QTest::newRow("an empty clipboard is given back empty") << "selection" << Formats() << Loss::None << "";
        QTest::newRow("an owner that did not answer: emptied, and told")
            << "selection" << text << Loss::NotAnswering << "did not answer";
        QTest::newRow("an owner that stopped sending: emptied, and told")
            << "caret" << text << Loss::Stalled << "stopped sending";
        QTest::newRow("an owner too slow to send it all: emptied, and told")
            << "selection" << text << Loss::TooSlow << "took too long";
    }
    void clipboardGivenBackAfterThePaste()
    {
        using Loss = ClipboardSnapshot::Loss;
        QFETCH(QString, road);
        QFETCH(Formats, users);
        QFETCH(Loss, loss);
        QFETCH(QString, notice);
        Desk desk;
        desk.source.isTerminal = road == "terminal";
        desk.windows().windows.first().isTerminal = road == "terminal";
        desk.clipboard().setContent(users);
        desk.clipboard().ownerHung = loss == Loss::NotAnswering;
        if (loss != Loss::NotAnswering)
            desk.clipboard().transferLoss = loss;
        PasterNotices notices(desk.paster);
        std::optional<bool> pasted;
        QString onClipboardThen;
        const auto answered = [&](bool p) {
            pasted = p;
            onClipboardThen = desk.clipboard().text();
        };
        if (road == "caret") {
            desk.windows().active = TextServicesFixture::editorWindow;
            desk.paster.pasteAtCaret("fixed", {},
                [&](Outcome o, const LeftTextRef&) { answered(o == Outcome::Pasted); });
        } else {
            desk.paster.pasteText("fixed", "old", desk.source,
                [&](Outcome o, const LeftTextRef&) { answered(o == Outcome::Pasted); });
        }
        QTRY_VERIFY(pasted.has_value());
        QVERIFY(*pasted);
        QCOMPARE(onClipboardThen, QString("fixed"));
        QCOMPARE(desk.pasted, QStringList{"fixed"});
        QTRY_COMPARE(desk.clipboard().restores, 1);
        QCOMPARE(desk.taken, QStringList{"fixed"}); // the text was read before the clipboard went back
        QCOMPARE(desk.clipboard().content, loss == Loss::None ? users : Formats());
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QVERIFY2(notices.at(0).at(0).toString().contains(notice), qPrintable(notices.at(0).at(0).toString()));
    }

    // The user's clipboard goes back only after the application read the paste, however late it
    // reads: one that reads after the deadline, or never, finds the text, and the user is told
    // that their clipboard was not restored. Never is a late reader handed the old clipboard.
    void clipboardGivenBackOnlyAfterTheRead_data()
    {
        QTest::addColumn<int>("readsAfter"); // in deadlines; -1: never
        QTest::addColumn<bool>("givenBack");
        QTest::newRow("reads at once") << 0 << true;
        QTest::newRow("reads late, before the deadline") << 1 << true; // half of it
        QTest::newRow("reads after the deadline") << 3 << false;
        QTest::newRow("never reads (a read-only view)") << -1 << false;
    }
    void clipboardGivenBackOnlyAfterTheRead()
    {
        QFETCH(int, readsAfter);
        QFETCH(bool, givenBack);
        Desk desk;
        const int deadline = Timings::current().clipboardGiveBackDeadlineMs;
        desk.ignoresPaste = readsAfter < 0;
        desk.readsPasteAfterMs = readsAfter == 1 ? deadline / 2 : readsAfter * deadline;
        desk.clipboard().setText("copied");
        PasterNotices notices(desk.paster);
        QCOMPARE(desk.paste("fixed"), Outcome::Pasted);
        if (givenBack) {
            QTRY_COMPARE(desk.clipboard().text(), QString("copied"));
            QCOMPARE(desk.taken, QStringList{"fixed"});
            QVERIFY(notices.isEmpty());
            return;
        }
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY(notices.at(0).at(0).toString().contains("could not be restored"));
        if (readsAfter > 0)
            QTRY_COMPARE(desk.taken, QStringList{"fixed"});
        QCOMPARE(desk.clipboard().text(), QString("fixed"));
        QCOMPARE(desk.clipboard().restores, 0);
    }

    void clipboardKeptWhenTheUserCopiedMeanwhile()
    {
        Desk desk;
        desk.readsPasteAfterMs = 5; // it reads once the user copied
        desk.clipboard().setText("copied first");
        const Formats copiedSince{{"text/plain", "copied since"}};
        std::optional<Outcome> outcome;
        desk.paster.pasteText("fixed", "old", desk.source, [&](Outcome o, const LeftTextRef&) {
            outcome = o;
            desk.clipboard().setContent(copiedSince); // the user copies something else
        });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!QTest::qWaitFor([&] { return desk.clipboard().restores > 0; },
            10 * Timings::current().clipboardGiveBackDeadlineMs));
        QCOMPARE(desk.clipboard().content, copiedSince);
    }

    // Something copied before the application read the paste is what the application gets: the
    // copy stays on the clipboard, and the user is told that the text waits on the middle-click
    // selection. A clipboard manager that took the text over still offers it, and a copy after the
    // read changes nothing: no notice then.
    void copiedBeforeTheReadLeavesTheTextOnTheSelection_data()
    {
        QTest::addColumn<bool>("readFirst"); // the application reads the paste before the copy
        QTest::addColumn<QString>("copied"); // what another application puts on the clipboard
        QTest::addColumn<bool>("told");
        QTest::newRow("the user copies before the read") << false << "copied since" << true;
        QTest::newRow("a clipboard manager takes the text over") << false << "fixed" << false;
        QTest::newRow("the user copies after the read") << true << "copied since" << false;
    }
    void copiedBeforeTheReadLeavesTheTextOnTheSelection()
    {
        QFETCH(bool, readFirst);
        QFETCH(QString, copied);
        QFETCH(bool, told);
        Desk desk;
        desk.readsPasteAfterMs = readFirst ? 0 : 5;
        desk.clipboard().setText("copied first");
        desk.clipboard().selection = "selected";
        PasterNotices notices(desk.paster);
        const auto copy = [&] { desk.clipboard().setContent({{"text/plain", copied.toUtf8()}}); };
        std::optional<Outcome> outcome;
        desk.paster.pasteText("fixed", "old", desk.source, [&](Outcome o, const LeftTextRef&) {
            outcome = o;
            if (!readFirst)
                copy(); // as the paste key goes out: the application has not read yet
        });
        QTRY_COMPARE(outcome, std::optional(Outcome::Pasted));
        if (readFirst) {
            QTRY_COMPARE(desk.taken, QStringList{"fixed"});
            copy();
        }
        QTRY_COMPARE(desk.taken, QStringList{readFirst ? "fixed" : copied});
        if (told) {
            QTRY_COMPARE(notices.size(), 1);
            QVERIFY2(notices.at(0).at(0).toString().contains("middle-click"),
                qPrintable(notices.at(0).at(0).toString()));
            QCOMPARE(desk.clipboard().selection, QString("fixed"));
        } else {
            // Nothing is to be said, up to well past the give-back deadline.
            QVERIFY(!QTest::qWaitFor([&] { return !notices.isEmpty(); },
                5 * Timings::current().clipboardGiveBackDeadlineMs));
            QCOMPARE(desk.clipboard().selection, QString("selected"));
        }
        QCOMPARE(desk.clipboard().text(), copied);
    }

    // A fix left on the clipboard counts the user's copies from the key that asked for it: a copy
    // made while the fix was asked for keeps the clipboard, the fix going to PRIMARY. So also for
    // the current line's fix whose line cannot be selected again.
    void fixLeftBehindACopyMadeSinceItsKey_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("the user went to another application") << "other window" << Outcome::MovedOn;
        QTest::newRow("the line's turn ended as it was selected again") << "turn ended" << Outcome::NotActivated;
        QTest::newRow("no keys to select the line again") << "no keys" << Outcome::KeysUnavailable;
    }
    void fixLeftBehindACopyMadeSinceItsKey()
    {
        QFETCH(QString, meanwhile);
        QFETCH(Outcome, outcome);
        Desk desk;
        Timings timings = Timings::current();
        timings.clipboardTransferBoundMs = 20; // a loan's bound comes soon
        timings.primaryReadDeadlineMs = 20;
        Timings::setCurrent(timings);
        desk.windows().active = TextServicesFixture::editorWindow;
        desk.lineBeforeCaret = "helo world";
        const quint64 press = desk.loans.mark();
        std::optional<CapturedSelection> line;
        desk.capture.getCurrentLine([&](const CapturedSelection& read) { line = read; }, press);
        QTRY_VERIFY(line);
        QTRY_COMPARE(desk.keys().sent.size(), 2); // Shift+Home, then Right once read
        desk.clipboard().setText("copied since");
        bool held = false;
        if (meanwhile == "other window") {
            desk.windows().addWindow(0x2400007, "Browser", "news");
        } else if (meanwhile == "no keys") {
            desk.keys().available = false;
        } else { // the Shift+Home that selects the line again waits for the user's modifiers
            desk.keys().holdModifiers();
            desk.keys().whileModifiersHeld = [&] { held = true; };
        }
        std::optional<Outcome> answer;
        desk.paster.pasteOverLine(
            "hello world", "helo world", desk.source, line->lineSelection,
            [&](Outcome o, const LeftTextRef&) { answer = o; }, press);
        if (meanwhile == "turn ended") {
            QTRY_VERIFY(held);
            QTest::ignoreMessage(QtWarningMsg, "a clipboard loan outlasted its deadlines: the next one goes");
            QTRY_VERIFY(!desk.loans.current());
            desk.keys().releaseModifiers();
        }
        QTRY_VERIFY(answer);
        QCOMPARE(*answer, outcome);
        QCOMPARE(desk.clipboard().text(), QString("copied since"));
        QCOMPARE(desk.clipboard().selection, QString("hello world"));
    }

    // A capture and a paste take turns with the clipboard: a capture asked while a paste waits for its
    // reader copies only after the give-back (which is no copy of a selection), and a paste asked
    // as a capture starts puts its text on only once the capture gave the clipboard back.
    void captureAndPasteTakeTurns_data()
    {
        QTest::addColumn<bool>("pasteFirst");
        QTest::addColumn<QString>("selected"); // what the copy chord copies; null: nothing selected
        QTest::newRow("capture during the give-back wait") << true << "selected words";
        QTest::newRow("capture with nothing selected during the give-back wait") << true << QString();
        QTest::newRow("paste asked as the capture starts") << false << "selected words";
    }
    void captureAndPasteTakeTurns()
    {
        QFETCH(bool, pasteFirst);
        QFETCH(QString, selected);
        Desk desk;
        Timings timings = Timings::current();
        timings.copyChordDeadlineMs = 400; // outlasts the paste's read and give-back
        Timings::setCurrent(timings);
        desk.readsPasteAfterMs = 10;
        desk.copies = selected;
        desk.clipboard().setText("copied");
        desk.capture.setStages(SelectionCapture::CopyChordStage);
        PasterNotices notices(desk.paster);
        std::optional<Outcome> outcome;
        std::optional<CapturedSelection> captured;
        const auto capture = [&] { desk.capture.getSelectedText([&](const CapturedSelection& s) { captured = s; }); };
        const auto paste = [&] {
            desk.paster.pasteText("fixed", "old", desk.source, [&](Outcome o, const LeftTextRef&) {
                outcome = o;
                if (pasteFirst)
                    capture(); // the paste key is out, its reader has not read yet
            });
        };
        desk.windows().active = desk.source.id; // the prompt key is pressed in the editor
        if (pasteFirst) {
            paste();
        } else {
            capture();
            paste();
        }
        QTRY_VERIFY(outcome && captured);
        QCOMPARE(*outcome, Outcome::Pasted);
        QCOMPARE(captured->text, selected.isNull() ? std::nullopt : std::optional(selected));
        QTRY_COMPARE(desk.taken, QStringList{"fixed"});
        QTRY_COMPARE(desk.clipboard().text(), QString("copied"));
        QVERIFY(notices.isEmpty());
    }

    // A second paste while the first one's reader has not read yet waits for it: a late reader gets
    // only its own text. The first, never read by its deadline, is told and stays on the clipboard,
    // given back there after the second; a first one read meanwhile gives back the user's clipboard.
    void secondPasteWaitsForTheFirstOnesReader_data()
    {
        QTest::addColumn<bool>("firstRead");
        QTest::newRow("first never read") << false;
        QTest::newRow("first read late") << true;
    }
    void secondPasteWaitsForTheFirstOnesReader()
    {
        QFETCH(bool, firstRead);
        Desk desk;
        Timings timings = Timings::current();
        timings.clipboardGiveBackDeadlineMs = 300;
        Timings::setCurrent(timings);
        desk.ignoresPaste = true;
        desk.clipboard().setText("copied");
        PasterNotices notices(desk.paster);
        std::optional<Outcome> second;
        desk.paster.pasteText("one", "old", desk.source, [&](Outcome, const LeftTextRef&) {
            desk.ignoresPaste = false; // the second paste is read at once
            desk.paster.pasteText("two", "one", desk.source, [&](Outcome o, const LeftTextRef&) { second = o; });
            if (firstRead) { // the editor reads the first paste a while after its key
                QTimer::singleShot(100, &desk.clipboard(),
                    [&] { emit desk.clipboard().offeredTextRead(desk.source.id); });
            }
        });
        QVERIFY(!QTest::qWaitFor([&] { return second.has_value(); }, 50)); // the first still waits for its reader
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, Outcome::Pasted);
        QTRY_COMPARE(desk.taken, QStringList{"two"});
        QTRY_COMPARE(desk.clipboard().text(), firstRead ? QString("copied") : QString("one"));
        QCOMPARE(notices.size(), firstRead ? 0 : 1);
        if (!firstRead) { // the application that did not take it is named
            QVERIFY(!desk.source.appName.isEmpty());
            QCOMPARE(notices.at(0).at(0).toString(), ClipboardNotices::notRestored(desk.source.appName));
        }
    }

    // Our picker took the active window while a paste waited for its turn behind an unread one: the
    // paste waits for its window to be active again, within its bound, rather than fail because of us.
    void pasteWaitsForItsWindowBehindOurPanel_data()
    {
        QTest::addColumn<bool>("panelCloses");
        QTest::newRow("the panel closes") << true;
        QTest::newRow("the panel stays") << false;
    }
    void pasteWaitsForItsWindowBehindOurPanel()
    {
        QFETCH(bool, panelCloses);
        Desk desk;
        desk.windows().windows.last().pid = QCoreApplication::applicationPid(); // the picker is ours
        desk.windows().active = TextServicesFixture::editorWindow;
        QObject ahead;
        ClipboardLoan* paste = nullptr;
        desk.loans.borrow(&ahead, false, [&](ClipboardLoan& loan) { paste = &loan; });
        QTRY_VERIFY(paste);
        paste->offer("dictated", false);
        paste->watchReader(TextServicesFixture::editorWindow);
        paste->awaitReader(60000, [&](ClipboardLoan::Read) { paste->giveBack(); });

        std::optional<Outcome> outcome;
        desk.paster.pasteText("fixed", "old", desk.source, [&](Outcome o, const LeftTextRef&) { outcome = o; });
        QTRY_VERIFY(desk.loans.isWaitingForReader());
        desk.windows().switchTo(otherWindow); // the picker opens
        emit desk.clipboard().offeredTextRead(TextServicesFixture::editorWindow);
        // Its turn: offered, and its key held back while it watches for its window.
        QTRY_VERIFY(outcome || (desk.clipboard().text() == "fixed" && desk.windows().userMoveWatchCount() > 0));
        if (panelCloses)
            desk.windows().switchTo(TextServicesFixture::editorWindow);
        QTRY_VERIFY(outcome);
        QCOMPARE(*outcome, panelCloses ? Outcome::Pasted : Outcome::NotActivated);
        QCOMPARE(desk.pastes().size(), panelCloses ? 1 : 0);
        if (panelCloses)
            QCOMPARE(desk.pastes().first().window, TextServicesFixture::editorWindow);
    }

    void notPasted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("failure");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("clipboard");
        enum { None, Gone, NoActivation, FocusLost, NoKeys, FocusLostWhileModifiersHeld };
        QTest::newRow("empty text changes nothing") << "" << int(None) << Outcome::EmptyText << "mine";
        QTest::newRow("window closed") << "fixed" << int(Gone) << Outcome::WindowGone << "fixed";
        QTest::newRow("window cannot be activated") << "fixed" << int(NoActivation) << Outcome::NotActivated << "fixed";
        QTest::newRow("focus moved away before the chord")
            << "fixed" << int(FocusLost) << Outcome::NotActivated << "fixed";
        QTest::newRow("keys cannot be sent") << "fixed" << int(NoKeys) << Outcome::KeysUnavailable << "fixed";
        QTest::newRow("focus moved away while the chord waited for held modifiers")
            << "fixed" << int(FocusLostWhileModifiersHeld) << Outcome::NotActivated << "fixed";
    }
    void notPasted()
    {
        QFETCH(QString, text);
        QFETCH(int, failure);
        QFETCH(Outcome, outcome);
        QFETCH(QString, clipboard);
        Desk desk;
        desk.clipboard().setText("mine");
        switch (failure) {
        case 1:
            desk.windows().windows.removeFirst();
            break;
        case 2:
            desk.windows().activationWorks = false;
            break;
        case 3:
            // The user clicks elsewhere while the selection is read.
            desk.accessibility().selection.status = AccessibilityService::Selection::Status::Empty;
            desk.keys().onChord = [&](KeySynthesizer::Chord, bool) { desk.windows().active = otherWindow; };
            break;
        case 4:
            desk.keys().available = false;
            break;
        case 5: // the paste chord is due in the source; the user clicks elsewhere before letting go of the keys
            desk.keys().onChord = [&](KeySynthesizer::Chord chord, bool) {
                if (chord == KeySynthesizer::Chord::Copy)
                    desk.keys().holdModifiers();
            };
            desk.keys().whileModifiersHeld = [&] {
                desk.windows().active = otherWindow;
                desk.keys().releaseModifiers();
            };
            break;
        }
        QCOMPARE(desk.paste(text), outcome);
        QVERIFY(desk.pastes().isEmpty());
        // Not pasted: the text stays on the clipboard, never given back later.
        QVERIFY(!QTest::qWaitFor([&] { return desk.clipboard().restores > 0; },
            5 * Timings::current().clipboardGiveBackDeadlineMs));
        QCOMPARE(desk.clipboard().text(), clipboard);
    }
};

QTEST_MAIN(TestTextPaster)
#include "tst_textpaster.moc"
