#include "ClipboardLoan.h"
#include "ClipboardNotices.h"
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

    struct Desk : TextServicesFixture {
        Desk()
        {
            windows().addWindow(ownField, "Quillo", "Vocabulary", QCoreApplication::applicationPid());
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
        ClipboardLoan* loan = desk.started(&holder);
        QVERIFY(loan);
        loan->offer("fixed", false);
        loan->watchReader(pasteInto);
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
        ClipboardLoan* loan = desk.started(&holder);
        QVERIFY(loan);
        loan->offer("fixed", false);
        loan->watchReader(target);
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
    void waitBehindAnUnreadPasteIsSaid()
    {
        Desk desk;
        QSignalSpy waiting(&desk.loans, &ClipboardLoans::waitingForReader);
        QObject paster;
        ClipboardLoan* paste = desk.started(&paster);
        QVERIFY(paste);
        paste->offer("fixed", false);
        paste->watchReader(target);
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
};

QTEST_MAIN(TestClipboardLoan)
#include "tst_clipboardloan.moc"
