#include "ClipboardLoan.h"
#include "ClipboardNotices.h"
#include "TextPaster.h"
#include "TextServicesFixture.h"
#include "VirtualTime.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Every wait behind an unread paste, a capture's or a paste's, against the user's next move, on a
// virtual clock: each deadline passes exactly when it is due, so the checks say when a wait ends.
class TestClipboardWait : public QObject {
    Q_OBJECT

    static constexpr quint64 target = FakeDesktop::editorWindow;
    static constexpr quint64 ahead = 0x2400007; // the window the pastes ahead went to
    static constexpr quint64 elsewhere = 0x2600009;

    struct Desk : TextServicesFixture {
        TextPaster paster{platform, capture, loans, &own};

        Desk()
        {
            windows().addWindow(ahead, "Browser", "news");
            windows().addWindow(elsewhere, "Mail", "inbox");
            windows().active = target;
            clipboard().setContent({{"text/plain", "mine"}, {"image/png", "PNG"}});
        }
    };

    // Moves the clock from one timer to the next until `done` holds; false when it does not within `limitMs`.
    template <typename Done>
    static bool stepUntil(Done done, qint64 limitMs)
    {
        const qint64 end = VirtualTime::now() + limitMs;
        VirtualTime::settle();
        while (!done()) {
            if (!VirtualTime::advanceToNext(end - VirtualTime::now()))
                return false;
        }
        return true;
    }

private slots:
    // It shows at once and stays shown until it ends (one ring, no gap), is bounded once from its
    // ask however many pastes are ahead, and ends at once at Escape, a typed key or another window:
    // nothing is sent, and a paste's text is left on the clipboard in its turn, never over an
    // unread paste. The pastes ahead went to another window (`ahead`), whose reader reads late or never.
    void waitBehindAnUnreadPaste_data()
    {
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("lateReader");
        QTest::addColumn<int>("pastesAhead");
        QTest::addColumn<QString>("move");
        for (const bool capture : {true, false}) {
            for (const bool lateReader : {true, false}) {
                for (const int pastesAhead : {1, 2}) {
                    for (const char* move : {"nothing", "Escape", "key", "window", "copy"}) {
                        QTest::addRow("%s, %s reader, %d ahead, %s", capture ? "capture" : "paste",
                            lateReader ? "late" : "never", pastesAhead, move)
                            << capture << lateReader << pastesAhead << QString(move);
                    }
                }
            }
        }
    }
    void waitBehindAnUnreadPaste()
    {
        QFETCH(bool, capture);
        QFETCH(bool, lateReader);
        QFETCH(int, pastesAhead);
        QFETCH(QString, move);
        Desk desk;
        Timings timings = Timings::current();
        timings.clipboardGiveBackDeadlineMs = 800;
        timings.pasteTakenSettleMs = 100; // a wait's bound: 1100 ms from its ask
        Timings::setCurrent(timings);
        QCOMPARE(ClipboardLoans::waitBoundMs(), 1100);
        constexpr int readsAfterMs = 300; // after its paste's start, well before the deadline
        desk.clipboard().selectElsewhere("earlier", elsewhere);
        desk.copies = "selected";
        desk.capture.setStages(SelectionCapture::CopyChordStage);
        const bool userEnds = move == "Escape" || move == "key" || move == "window";
        const bool copies = move == "copy";

        // The pastes ahead, each offered, its key gone to `ahead`, waiting for that reader.
        QObject pasterAhead;
        const QStringList aheadTexts = QStringList{"one", "two"}.mid(0, pastesAhead);
        QStringList aheadGot;
        QList<ClipboardLoan::Read> aheadRead;
        QList<qint64> aheadEndedAt;
        QStringList aheadAbandoned;
        for (const QString& text : aheadTexts) {
            desk.loans.borrow(
                &pasterAhead, false,
                [&, text](ClipboardLoan& loan) {
                loan.offer(text, false);
                loan.watchReader(ahead);
                QPointer<ClipboardLoan> held(&loan);
                if (lateReader) {
                    QTimer::singleShot(readsAfterMs, &loan, [&] {
                        aheadGot << desk.clipboard().text();
                        emit desk.clipboard().offeredTextRead(ahead);
                    });
                }
                loan.awaitReader(timings.clipboardGiveBackDeadlineMs, [&, held](ClipboardLoan::Read read) {
                    aheadRead << read;
                    aheadEndedAt << VirtualTime::now();
                    if (read == ClipboardLoan::Read::Taken)
                        held->giveBack();
                    else
                        held->end();
                });
                },
                [&, text](ClipboardLoan::WaitEnd) {
                aheadAbandoned << text;
                desk.loans.leave(text); // as the paster does
            });
        }
        QSignalSpy ring(&desk.loans, &ClipboardLoans::waitingForReader);
        qsizetype readsWhenRingWent = -1; // how many pastes ahead had ended when the ring went
        qint64 ringWentAt = -1;
        connect(&desk.loans, &ClipboardLoans::waitingForReader, &desk.loans, [&](bool on) {
            if (!on) {
                readsWhenRingWent = aheadRead.size();
                ringWentAt = VirtualTime::now();
            }
        });
        VirtualTime::settle();
        const qint64 firstStarted = VirtualTime::now();
        QCOMPARE(desk.clipboard().text(), QString("one"));
        QCOMPARE(ring.size(), pastesAhead == 2 ? 1 : 0); // the second paste waits behind the first

        // The wait: the prompt key's capture, or a dictation's paste, in the editor.
        QSignalSpy notices(&desk.capture, &SelectionCapture::notice);
        std::optional<CapturedSelection> captured;
        std::optional<Paster::Outcome> pasted;
        const qint64 asked = VirtualTime::now();
        if (capture) {
            desk.capture.getSelectedText([&](const CapturedSelection& selection) { captured = selection; });
        } else {
            desk.paster.pasteAtCaret("words", *desk.windows().activeWindow(),
                [&](Paster::Outcome o, const LeftTextRef&) { pasted = o; });
        }
        VirtualTime::settle(); // a capture asks for the clipboard from the event loop
        QCOMPARE(ring.size(), 1);
        QCOMPARE(ring.at(0).at(0).toBool(), true);
        QVERIFY(desk.keys().sent.isEmpty());
        if (move == "Escape")
            desk.loans.endWaits(ClipboardLoan::WaitEnd::Escape);
        else if (move == "key")
            desk.windows().typeKey();
        else if (move == "window")
            desk.windows().switchTo(elsewhere);
        else if (copies)
            desk.clipboard().setContent({{"text/plain", "copied"}});
        if (userEnds) // at once: before anything else could happen
            QCOMPARE(ring.size(), 2);
        QVERIFY(stepUntil([&] { return ring.size() == 2; }, 5000));
        QCOMPARE(ring.at(1).at(0).toBool(), false); // one ring: no gap between the pastes ahead
        QVERIFY(stepUntil([&] { return capture ? captured.has_value() : pasted.has_value(); }, 5000));
        // Everything settles: the pastes ahead end by their reader or deadline.
        QVERIFY(stepUntil([&] { return aheadRead.size() + aheadAbandoned.size() == aheadTexts.size(); }, 5000));

        // Each paste ahead ends at its reader's read or at its deadline, from its own start, and the
        // next one starts then. The user's copy ends the first one's wait at once, yet it keeps its
        // turn until its deadline: its late reader gets the copy.
        const int aheadTakesMs = lateReader ? readsAfterMs : timings.clipboardGiveBackDeadlineMs;
        QList<qint64> aheadEnds;
        qint64 turnPassed = firstStarted;
        for (int i = 0; i < aheadRead.size(); ++i) {
            const bool copiedOver = copies && i == 0;
            aheadEnds << (copiedOver ? asked : turnPassed + aheadTakesMs);
            turnPassed = copiedOver ? turnPassed + timings.clipboardGiveBackDeadlineMs : aheadEnds.last();
        }
        QCOMPARE(aheadEndedAt, aheadEnds);
        // Bounded once: with two pastes ahead never read, the wait ends while the second still waits,
        // exactly at its bound from its ask. A copy keeps the first paste unread until its deadline:
        // the second goes only then.
        const bool timesOut = pastesAhead == 2 && ((!lateReader && move == "nothing") || copies);
        if (timesOut && !copies)
            QCOMPARE(readsWhenRingWent, 1);
        const qint64 waitEnds = userEnds ? asked : timesOut ? asked + ClipboardLoans::waitBoundMs() : turnPassed;
        QCOMPARE(ringWentAt, waitEnds);
        const bool proceeds = !userEnds && !timesOut;
        // What the editor received: the copy chord or the paste, only when the wait ended by its turn.
        if (capture) {
            QCOMPARE(captured->text, proceeds ? std::optional<QString>("selected") : std::nullopt);
            QCOMPARE(captured->abandoned, !proceeds);
            QCOMPARE(captured->windowLeft, move == "window");
            QStringList told;
            for (const QList<QVariant>& notice : notices)
                told << notice.at(0).toString();
            QCOMPARE(told,
                move == "window" ? QStringList{ClipboardNotices::windowLeft()}
                    : timesOut   ? QStringList{ClipboardNotices::waitTimedOut()}
                                 : QStringList());
        } else {
            const Paster::Outcome expected = proceeds ? Paster::Outcome::Pasted
                : timesOut                            ? Paster::Outcome::WaitTimedOut
                : move == "window"                    ? Paster::Outcome::MovedOn
                : move == "Escape"                    ? Paster::Outcome::Escaped // told as a cancel
                                                      : Paster::Outcome::WaitCancelled;
            QCOMPARE(*pasted, expected);
            QCOMPARE(desk.pasted, proceeds ? QStringList{"words"} : QStringList());
        }
        if (!proceeds)
            QVERIFY(desk.keys().sent.isEmpty());
        for (const FakeKeySynthesizer::Sent& sent : desk.keys().sent)
            QCOMPARE(sent.window, target);

        // What the window ahead received: each paste's own text, and only while it was offered.
        QStringList offered = aheadTexts;
        if (copies)
            offered.removeFirst(); // the user's copy took the first one's place before its read
        if (userEnds && pastesAhead == 2)
            offered.removeLast(); // the second one's wait ended too: its text is left, not pasted
        QCOMPARE(aheadGot, lateReader ? offered : QStringList());
        QCOMPARE(aheadAbandoned, userEnds && pastesAhead == 2 ? QStringList{"two"} : QStringList());

        // The clipboard and PRIMARY once every deadline has passed.
        QString last = lateReader ? (copies ? QString("copied") : QString("mine")) : aheadTexts.last();
        if (copies && pastesAhead == 1)
            last = "copied";
        if (userEnds && pastesAhead == 2)
            last = "two"; // the second paste's text, left in its turn
        // The paste's text, left in its turn, after the pastes ahead; the user's copy, made after it was
        // asked for, keeps the clipboard, and it goes to PRIMARY.
        const bool leftOnSelection = !capture && !proceeds && copies;
        if (!capture && !proceeds && !copies)
            last = "words";
        VirtualTime::advanceBy(ClipboardLoans::boundMs());
        QCOMPARE(desk.clipboard().text(), last);
        QCOMPARE(desk.clipboard().selection,
            leftOnSelection ? QString("words")
                : copies    ? QString("one")
                            : QString("earlier"));
    }
};

QUILLO_VIRTUAL_TIME_MAIN(TestClipboardWait)
#include "tst_clipboardwait.moc"
