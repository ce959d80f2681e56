#include "ClipboardLoan.h"
#include "ClipboardNotices.h"
#include "TextPaster.h"
#include "TextServicesFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// The user's clipboard as one loan: turns in order, a holder that goes away or gets stuck, the
// give-back only of what is unchanged since we wrote, a secret, and whose read counts.
class TestClipboardLoan : public QObject {
    Q_OBJECT

    static constexpr quint64 target = FakeDesktop::editorWindow;
    static constexpr quint64 ownField = 0x1a00007;
    static constexpr quint64 manager = 0x2800003; // a clipboard manager: another client
    static constexpr quint64 ahead = 0x2400007;   // the window the pastes ahead went to
    static constexpr quint64 elsewhere = 0x2600009;
    static constexpr quint64 terminal = 0x2a00003;

    struct Desk : TextServicesFixture {
        TextPaster paster{platform, capture, loans, &own};

        Desk()
        {
            windows().addWindow(ownField, "Quillo", "Vocabulary", QCoreApplication::applicationPid());
            windows().addWindow(ahead, "Browser", "news");
            windows().addWindow(elsewhere, "Mail", "inbox");
            windows().addWindow(terminal, "XTerm", "shell").isTerminal = true;
            own.takingText << ownField;
            windows().active = target;
            clipboard().setContent({{"text/plain", "mine"}, {"image/png", "PNG"}});
        }
        // Borrows for `holder` and waits until the loan started.
        ClipboardLoan* started(QObject* holder, bool keepsSelection = false)
        {
            ClipboardLoan* begun = nullptr;
            loans.borrow(holder, keepsSelection, [&](ClipboardLoan& loan) { begun = &loan; });
            return QTest::qWaitFor([&] { return begun != nullptr; }, 5000) ? begun : nullptr;
        }
        // The same, once it offered "fixed" for `reader`'s paste.
        ClipboardLoan* offered(QObject* holder, quint64 reader)
        {
            ClipboardLoan* loan = started(holder);
            if (loan) {
                loan->offer("fixed", false);
                loan->watchReader(reader);
            }
            return loan;
        }
    };

private slots:
    void loansGoOneAtATimeInTheOrderAsked()
    {
        Desk desk;
        QObject a, b, c;
        QStringList order;
        QList<ClipboardLoan*> begun;
        for (auto [holder, name] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "c"}}) {
            desk.loans.borrow(holder, false, [&, name = QString(name)](ClipboardLoan& loan) {
                order << name;
                begun << &loan;
            });
        }
        QTRY_COMPARE(order, QStringList{"a"});
        QVERIFY(!QTest::qWaitFor([&] { return order.size() > 1; }, 50)); // a holds it: nobody else starts
        begun.at(0)->end();
        QTRY_COMPARE(order, (QStringList{"a", "b"}));
        begun.at(1)->end();
        QTRY_COMPARE(order, (QStringList{"a", "b", "c"}));
    }

    void loanEndsWithItsHolder_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("awaitingReader");
        QTest::addColumn<QString>("left");
        QTest::newRow("before it wrote") << false << false << "mine";
        QTest::newRow("after it offered its text: given back") << true << false << "mine";
        QTest::newRow("while a reader may still come: the text stays") << true << true << "fixed";
    }
    void loanEndsWithItsHolder()
    {
        QFETCH(bool, offered);
        QFETCH(bool, awaitingReader);
        QFETCH(QString, left);
        Desk desk;
        auto holder = std::make_unique<QObject>();
        ClipboardLoan* loan = desk.started(holder.get());
        QVERIFY(loan);
        if (offered)
            loan->offer("fixed", false);
        if (awaitingReader) {
            loan->watchReader(target);
            loan->awaitReader(60000, [](ClipboardLoan::Read) {});
        }
        bool next = false;
        desk.loans.borrow(nullptr, false, [&](ClipboardLoan&) { next = true; });
        holder.reset();
        QTRY_VERIFY(next);
        QCOMPARE(desk.clipboard().text(), left);
    }

    void stuckLoanIsBounded()
    {
        Desk desk;
        Timings timings = Timings::current();
        timings.clipboardGiveBackDeadlineMs = 30;
        timings.clipboardTransferBoundMs = 10;
        Timings::setCurrent(timings);
        QObject stuck;
        QVERIFY(desk.started(&stuck)); // and never ended
        bool next = false;
        desk.loans.borrow(nullptr, false, [&](ClipboardLoan&) { next = true; });
        QVERIFY(QTest::qWaitFor([&] { return next; }, 5 * ClipboardLoans::boundMs()));
    }

    void givenBackOnlyIfUnchangedSinceOurs_data()
    {
        QTest::addColumn<bool>("copyChord");    // the loan's own change was the copy chord's, not an offer
        QTest::addColumn<bool>("changedAfter"); // someone copied after our write
        QTest::newRow("offer, unchanged") << false << false;
        QTest::newRow("offer, the user copied since") << false << true;
        QTest::newRow("copy chord, unchanged") << true << false;
        QTest::newRow("copy chord, the user copied since") << true << true;
    }
    void givenBackOnlyIfUnchangedSinceOurs()
    {
        QFETCH(bool, copyChord);
        QFETCH(bool, changedAfter);
        Desk desk;
        QObject holder;
        ClipboardLoan* loan = desk.started(&holder);
        QVERIFY(loan);
        QCOMPARE(loan->saved().formats(), (QStringList{"text/plain", "image/png"}));
        if (copyChord) {
            desk.clipboard().setContent({{"text/plain", "selected"}});
            loan->adoptChange();
        } else {
            loan->offer("fixed", false);
        }
        if (changedAfter)
            desk.clipboard().setContent({{"text/plain", "copied later"}});
        QCOMPARE(loan->giveBack(), ClipboardSnapshot::Loss::None);
        QCOMPARE(desk.clipboard().text(), changedAfter ? QString("copied later") : QString("mine"));
        if (!changedAfter)
            QCOMPARE(desk.clipboard().content.value("image/png"), QByteArray("PNG"));
    }

    // A password manager's secret is never kept: whatever we wrote goes, and the clipboard is left
    // empty, by the capture's copy and the paste alike.
    void secretLeavesTheClipboardEmpty_data()
    {
        QTest::addColumn<bool>("copyChord");
        QTest::newRow("capture") << true;
        QTest::newRow("paste") << false;
    }
    void secretLeavesTheClipboardEmpty()
    {
        QFETCH(bool, copyChord);
        Desk desk;
        desk.clipboard().setContent({{"text/plain", "hunter2"}, {ClipboardSnapshot::passwordHintFormat(), "secret"}});
        QObject holder;
        ClipboardLoan* loan = desk.started(&holder);
        QVERIFY(loan);
        QVERIFY(loan->saved().wasSecret());
        if (copyChord) {
            desk.clipboard().setContent({{"text/plain", "selected"}});
            loan->adoptChange();
        } else {
            loan->offer("fixed", false);
        }
        loan->giveBack();
        QVERIFY(desk.clipboard().content.isEmpty());
    }

    // A text lent to the clipboard only to be pasted carries the mark clipboard managers honour (it
    // stays out of their history); a text left there for the user carries none.
    void onlyLentTextsAreMarked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("marked");
        QTest::newRow("a paste's offer") << "offer" << true;
        QTest::newRow("a paste not taken, kept for the user") << "kept" << false;
        QTest::newRow("a text left for the user") << "left" << false;
        QTest::newRow("the user's own Copy") << "copy" << false;
    }
    void onlyLentTextsAreMarked()
    {
        QFETCH(QString, how);
        QFETCH(bool, marked);
        Desk desk;
        QObject holder;
        if (how == "offer" || how == "kept") {
            ClipboardLoan* loan = desk.offered(&holder, target);
            QVERIFY(loan);
            if (how == "kept") {
                desk.loans.keep(*loan);
                loan->end();
            }
        } else if (how == "left") {
            desk.loans.leave("fixed");
        } else {
            desk.paster.copyToClipboard("fixed");
        }
        QTRY_COMPARE(desk.clipboard().text(), QString("fixed"));
        QCOMPARE(desk.clipboard().content.value(ClipboardSnapshot::passwordHintFormat()) == "secret", marked);
    }

    // Our mark is no password manager's: a loan that begins while a text we lent is still on the
    // clipboard (its paste's holder went before its reader read) keeps it as the user's content and
    // gives it back, unmarked.
    void ourLentTextIsNoSecret()
    {
        Desk desk;
        auto first = std::make_unique<QObject>();
        ClipboardLoan* loan = desk.offered(first.get(), target);
        QVERIFY(loan);
        loan->awaitReader(60000, [](ClipboardLoan::Read) {});
        first.reset();
        QCOMPARE(desk.clipboard().text(), QString("fixed"));
        QObject second;
        ClipboardLoan* next = desk.started(&second);
        QVERIFY(next);
        QVERIFY(!next->saved().wasSecret());
        QCOMPARE(next->saved().formats(), QStringList{"text/plain"});
        next->offer("other", false);
        next->giveBack();
        QCOMPARE(desk.clipboard().text(), QString("fixed"));
        QVERIFY(!desk.clipboard().content.contains(ClipboardSnapshot::passwordHintFormat()));
    }

    // Whose read of the offered text is the paste: the target's client, or this process when the
    // target is one of our own text fields; never a clipboard manager, never our process for another
    // application's window.
    void whoseReadCounts_data()
    {
        QTest::addColumn<quint64>("pasteInto");
        QTest::addColumn<quint64>("requestor");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the target's own client") << target << quint64(target + 5) << true;
        QTest::newRow("a clipboard manager, for an application") << target << manager << false;
        QTest::newRow("our process, for an application") << target << ClipboardService::thisProcess << false;
        QTest::newRow("our process, for our own field") << ownField << ClipboardService::thisProcess << true;
        QTest::newRow("a clipboard manager, for our own field") << ownField << manager << false;
    }
    void whoseReadCounts()
    {
        QFETCH(quint64, pasteInto);
        QFETCH(quint64, requestor);
        QFETCH(bool, taken);
        Desk desk;
        QObject holder;
        ClipboardLoan* loan = desk.offered(&holder, pasteInto);
        QVERIFY(loan);
        std::optional<ClipboardLoan::Read> read;
        loan->awaitReader(100, [&](ClipboardLoan::Read r) { read = r; });
        emit desk.clipboard().offeredTextRead(requestor);
        QTRY_VERIFY(read);
        QCOMPARE(*read, taken ? ClipboardLoan::Read::Taken : ClipboardLoan::Read::NotTaken);
    }

    // Another copy before the target read: the copy stays, our text waits on PRIMARY; a clipboard
    // manager that took our very text over is no copy of the user's.
    void replacedBeforeRead_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<ClipboardLoan::Read>("read");
        QTest::addColumn<QString>("selection");
        QTest::newRow("the user copied") << "copied" << ClipboardLoan::Read::Replaced << "fixed";
        QTest::newRow("a manager carried our text") << "fixed" << ClipboardLoan::Read::Carried << "";
    }
    void replacedBeforeRead()
    {
        QFETCH(QString, copy);
        QFETCH(ClipboardLoan::Read, read);
        QFETCH(QString, selection);
        Desk desk;
        QObject holder;
        ClipboardLoan* loan = desk.offered(&holder, target);
        QVERIFY(loan);
        std::optional<ClipboardLoan::Read> ended;
        loan->awaitReader(60000, [&](ClipboardLoan::Read r) { ended = r; });
        desk.clipboard().setContent({{"text/plain", copy.toUtf8()}});
        QTRY_VERIFY(ended);
        QCOMPARE(*ended, read);
        QCOMPARE(desk.clipboard().selection, selection);
        QCOMPARE(desk.clipboard().text(), copy);
    }

    // PRIMARY, offered for a terminal's paste, comes back as the clipboard does, unless someone
    // selected something since.
    void selectionGivenBack_data()
    {
        QTest::addColumn<bool>("selectedSince");
        QTest::newRow("unchanged") << false;
        QTest::newRow("selected since") << true;
    }
    void selectionGivenBack()
    {
        QFETCH(bool, selectedSince);
        Desk desk;
        desk.clipboard().selectElsewhere("earlier", 0x2a00003);
        QObject holder;
        ClipboardLoan* loan = desk.started(&holder, true);
        QVERIFY(loan);
        loan->offer("typed", true);
        QCOMPARE(desk.clipboard().selection, QString("typed"));
        if (selectedSince)
            desk.clipboard().selectElsewhere("newer", 0x2a00003);
        loan->giveBack();
        QCOMPARE(desk.clipboard().selection, selectedSince ? QString("newer") : QString("earlier"));
        QCOMPARE(desk.clipboard().text(), QString("mine"));
    }

    // A loan asked while a paste waits for its reader is said to wait, and starts once the read came.
    // Our key's work is heard from its press to its end, also while nothing of it waits for the
    // clipboard (its fix's request on its way): a key typed then ends its paste's turn before it
    // starts. One watch serves the work and its loans, and goes once both are over.
    void movesHeardFromTheKeyPress()
    {
        Desk desk;
        const quint64 press = desk.loans.mark();
        std::shared_ptr<void> work = desk.loans.hearMoves();
        std::shared_ptr<void> paste = desk.loans.hearMoves();
        QCOMPARE(desk.windows().userMoveWatchCount(), 1);
        desk.windows().typeKey();
        QObject holder;
        bool started = false;
        std::optional<ClipboardLoan::WaitEnd> ended;
        desk.loans.borrow(
            &holder, false, [&](ClipboardLoan&) { started = true; }, [&](ClipboardLoan::WaitEnd why) { ended = why; },
            press);
        QTRY_VERIFY(ended.has_value());
        QCOMPARE(*ended, ClipboardLoan::WaitEnd::KeyTyped);
        QVERIFY(!started);
        work.reset();
        QCOMPARE(desk.windows().userMoveWatchCount(), 1);
        paste.reset();
        QTRY_COMPARE(desk.windows().userMoveWatchCount(), 0);
    }

    void waitBehindAnUnreadPasteIsSaid()
    {
        Desk desk;
        QSignalSpy waiting(&desk.loans, &ClipboardLoans::waitingForReader);
        QObject paster;
        ClipboardLoan* paste = desk.offered(&paster, target);
        QVERIFY(paste);
        paste->awaitReader(60000, [&](ClipboardLoan::Read) { paste->giveBack(); });
        QVERIFY(waiting.isEmpty()); // nobody waits yet
        bool next = false;
        QObject capture;
        desk.loans.borrow(&capture, false, [&](ClipboardLoan&) { next = true; });
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.at(0).at(0).toBool(), true);
        QVERIFY(!QTest::qWaitFor([&] { return next; }, 50)); // the reader has not read yet
        emit desk.clipboard().offeredTextRead(target);
        QTRY_VERIFY(next);
        QCOMPARE(waiting.last().at(0).toBool(), false);
        QCOMPARE(desk.clipboard().text(), QString("mine"));
    }

    // A turn that selects by keys (the current-line key's) waits while a paste asked for before its key
    // is still to go over a selection in its window: other loans go past it; it starts once that paste
    // is done, and ends as any wait does, at the user's move or at its bound.
    void turnHeldBackByAPasteStillToCome_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("held");                                 // held back at all
        QTest::addColumn<std::optional<ClipboardLoan::WaitEnd>>("why"); // ended thus, else it started
        QTest::newRow("the paste is done") << "release" << true << std::optional<ClipboardLoan::WaitEnd>();
        QTest::newRow("its bound") << "bound" << true << std::optional(ClipboardLoan::WaitEnd::WorkAhead);
        QTest::newRow("a key typed") << "key" << true << std::optional(ClipboardLoan::WaitEnd::KeyTyped);
        QTest::newRow("a paste for another window") << "elsewhere" << false << std::optional<ClipboardLoan::WaitEnd>();
        QTest::newRow("a paste asked after the key") << "later" << false << std::optional<ClipboardLoan::WaitEnd>();
    }
    void turnHeldBackByAPasteStillToCome()
    {
        QFETCH(QString, end);
        QFETCH(bool, held);
        QFETCH(std::optional<ClipboardLoan::WaitEnd>, why);
        Desk desk;
        Timings timings = Timings::current();
        timings.clipboardGiveBackDeadlineMs = 40;
        timings.terminalPasteDeadlineMs = 40;
        timings.pasteTakenSettleMs = 5; // a wait's bound: 55 ms from its ask
        Timings::setCurrent(timings);
        const quint64 fixKey = desk.loans.mark();
        const quint64 lineKey = desk.loans.mark();
        std::shared_ptr<void> hold = desk.loans.holdSelection(end == "elsewhere" ? elsewhere : target,
            end == "later" ? desk.loans.mark() : fixKey);
        QVERIFY(hold);
        bool started = false;
        std::optional<ClipboardLoan::WaitEnd> ended;
        desk.loans.takeTurn(
            nullptr,
            [&](ClipboardLoan& loan) {
            started = true;
            loan.end();
            },
            [&](ClipboardLoan::WaitEnd wait) { ended = wait; }, lineKey, target);
        bool passed = false;
        desk.loans.borrow(nullptr, false, [&](ClipboardLoan& loan) {
            passed = true;
            loan.end();
        });
        QTRY_VERIFY(passed);
        QCOMPARE(started, !held); // else it went first
        if (!held)
            return;
        QVERIFY(!ended);
        if (end == "release")
            hold.reset();
        else if (end == "key")
            desk.windows().typeKey();
        QTRY_VERIFY(started || ended);
        QCOMPARE(ended, why);
        QCOMPARE(started, !why);
    }

    // Texts left for the user while a paste waits for its reader (a terminal's fix, a fix with no
    // window, a late transcript) take their turn behind it: the paste is not taken for overtaken by
    // the user's copy, PRIMARY stays the user's, and the late reader gets the paste's own text. The
    // user is not left waiting for word of it: told within a while that it is queued, the same text
    // then tells where it went.
    void leftTextsQueueBehindAnUnreadPaste_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("left");
        QTest::newRow("a terminal's fix") << "terminal"
                                          << "ls -la";
        QTest::newRow("a fix with no window") << "no window"
                                              << "Fixed two.";
        QTest::newRow("a late transcript") << "transcript"
                                           << "late words";
    }
    void leftTextsQueueBehindAnUnreadPaste()
    {
        QFETCH(QString, what);
        QFETCH(QString, left);
        Desk desk;
        Timings timings = Timings::current();
        timings.leftTextToldMs = 300;
        Timings::setCurrent(timings);
        desk.clipboard().selectElsewhere("earlier", 0x2a00003);
        QObject paster;
        ClipboardLoan* paste = desk.offered(&paster, target);
        QVERIFY(paste);
        std::optional<ClipboardLoan::Read> read;
        QString readerGot;
        paste->awaitReader(60000, [&](ClipboardLoan::Read r) {
            read = r;
            paste->giveBack();
        });
        std::optional<Paster::Outcome> outcome;
        LeftTextRef told;
        if (what == "terminal") {
            WindowInfo shell = *desk.windows().activeWindow();
            shell.id = terminal;
            shell.isTerminal = true;
            desk.paster.pasteBack("ls -la\n", "ls -l\n", shell, [&](Paster::Outcome o, const LeftTextRef& l) {
                outcome = o;
                told = l;
            });
        } else if (what == "no window") {
            desk.paster.pasteBack("Fixed two.", "fixd two", WindowInfo(), [&](Paster::Outcome o, const LeftTextRef& l) {
                outcome = o;
                told = l;
            });
        } else {
            desk.loans.leave(left, [&](const LeftTextRef& l) { told = l; });
        }
        // A while with nothing else happening: the left text must not overtake the unread paste.
        QVERIFY(!QTest::qWaitFor([&] { return read.has_value() || desk.clipboard().text() != "fixed"; }, 100));
        QVERIFY(!told); // not yet: it may still take its turn at once
        QTRY_VERIFY(told);
        QCOMPARE(told->where(), LeftText::Where::Queued);
        QCOMPARE(told->text(), left);
        QCOMPARE(desk.clipboard().text(), QString("fixed")); // the paste ahead still unread
        QCOMPARE(desk.clipboard().selection, QString("earlier"));
        readerGot = desk.clipboard().text(); // the late reader reads at last
        emit desk.clipboard().offeredTextRead(target);
        QTRY_COMPARE(read, std::optional(ClipboardLoan::Read::Taken));
        QCOMPARE(readerGot, QString("fixed"));
        QTRY_COMPARE(desk.clipboard().text(), left);
        QCOMPARE(told->where(), LeftText::Where::OnClipboard);
        if (what == "terminal")
            QTRY_COMPARE(outcome, std::optional(Paster::Outcome::Terminal));
        else if (what == "no window")
            QTRY_COMPARE(outcome, std::optional(Paster::Outcome::NoWindow));
        QCOMPARE(desk.clipboard().selection, QString("earlier"));
        QVERIFY(desk.keys().sent.isEmpty()); // nothing typed anywhere
    }

    // A paste never read stays on the clipboard; a later text of ours takes its place before either
    // notice shows (the later one's came first): told as one, the cause before its consequence, and
    // no sentence the other contradicts.
    void noticesWaitingTogetherAreToldCauseFirst()
    {
        Desk desk;
        QObject holder;
        ClipboardLoan* paste = desk.offered(&holder, ahead);
        QVERIFY(paste);
        LeftTextRef kept;
        paste->awaitReader(200, [&](ClipboardLoan::Read) {
            kept = desk.loans.keep(*paste);
            paste->end();
        });
        LeftTextRef later;
        desk.loans.leave("later", [&](const LeftTextRef& left) { later = left; });
        QTRY_VERIFY(later);
        QVERIFY(kept);
        const TextNotice cause{TextNotice::Work::PasteNotRead, Paster::Outcome::NotTaken, kept, {}, 0};
        const TextNotice consequence{TextNotice::Work::Fix, Paster::Outcome::NoWindow, later, {}, 0};
        const SaidNotice said = ClipboardNotices::said(QList<TextNotice>{consequence, cause});
        QCOMPARE(said.words,
            ClipboardNotices::notRestoredWhy() + " The fixed text is on the clipboard. "
                + "It took the place of the text Quillo had left there before.");
        QCOMPARE(said.clipboard, std::optional<QString>("later"));
    }

    // The user copies while a paste into another window is unread, then asks for a capture here:
    // the paste's reader may still read, so the capture waits (said, as any wait behind an unread
    // paste) until that paste's deadline. A late reader gets the user's copy, never this window's
    // selection, and the capture then reads its own selection with no word of failure.
    void captureWaitsForAPasteCopiedOver()
    {
        Desk desk;
        Timings timings = Timings::current();
        timings.clipboardGiveBackDeadlineMs = 1500;
        Timings::setCurrent(timings);
        desk.copies = "this window's line";
        desk.capture.setStages(SelectionCapture::CopyChordStage);
        QObject holder;
        ClipboardLoan* paste = desk.offered(&holder, ahead);
        QVERIFY(paste);
        std::optional<ClipboardLoan::Read> read;
        paste->awaitReader(timings.clipboardGiveBackDeadlineMs, [&](ClipboardLoan::Read r) {
            read = r;
            paste->end();
        });
        desk.clipboard().setContent({{"text/plain", "copied"}});
        QTRY_COMPARE(read, std::optional(ClipboardLoan::Read::Replaced));

        QSignalSpy notices(&desk.capture, &SelectionCapture::notice);
        std::optional<CapturedSelection> captured;
        desk.capture.getSelectedText([&](const CapturedSelection& selection) { captured = selection; });
        QTRY_VERIFY(desk.loans.isWaitingForReader());
        QVERIFY(desk.keys().sent.isEmpty());                  // no copy chord while the paste is unread
        QCOMPARE(desk.clipboard().text(), QString("copied")); // what its late reader gets

        QTRY_VERIFY(captured.has_value());
        QCOMPARE(captured->text, std::optional<QString>("this window's line"));
        QVERIFY(notices.isEmpty());
        QCOMPARE(desk.clipboard().text(), QString("copied"));
    }

    // Texts of ours left on PRIMARY because the user's copy kept the clipboard: one that a later
    // text of ours replaced there is told so (nothing else was selected), and once another text of
    // ours replaced the user's copy on the clipboard, no notice says that copy stays there.
    void textsOnTheSelectionAreToldTruly()
    {
        Desk desk;
        const quint64 asked = desk.loans.mark();
        desk.clipboard().setContent({{"text/plain", "copied"}}); // the user's copy, after both were asked
        LeftTextRef first;
        LeftTextRef second;
        desk.loans.leave(
            "first", [&](const LeftTextRef& left) { first = left; }, asked);
        desk.loans.leave(
            "second", [&](const LeftTextRef& left) { second = left; }, asked);
        QTRY_VERIFY(first && second);
        QCOMPARE(desk.clipboard().selection, QString("second"));
        auto words = [](const LeftTextRef& left) {
            return ClipboardNotices::said(TextNotice{TextNotice::Work::Fix, Paster::Outcome::MovedOn, left, {}, 0})
                .words;
        };
        QVERIFY2(!words(first).contains("something else was selected"), qPrintable(words(first)));
        QVERIFY2(words(first).contains("A later text of Quillo's"), qPrintable(words(first)));
        QVERIFY2(words(second).contains("Your copy stays on the clipboard"), qPrintable(words(second)));

        LeftTextRef third;
        desk.loans.leave("third", [&](const LeftTextRef& left) { third = left; }); // asked after the copy
        QTRY_VERIFY(third);
        QCOMPARE(desk.clipboard().text(), QString("third"));
        QVERIFY2(!words(second).contains("Your copy stays"), qPrintable(words(second)));
        QVERIFY2(words(second).contains("Middle-click"), qPrintable(words(second)));
        desk.clipboard().selectElsewhere("selected", elsewhere); // the user selects something
        QVERIFY2(words(second).contains("something else was selected"), qPrintable(words(second)));
    }
};

QTEST_MAIN(TestClipboardLoan)
#include "tst_clipboardloan.moc"
