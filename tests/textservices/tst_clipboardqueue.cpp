#include "ClipboardLoan.h"
#include "ClipboardNotices.h"
#include "LeftText.h"
#include "PasterNotices.h"
#include "TextPaster.h"
#include "TextServicesFixture.h"
#include "VirtualTime.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <random>

// The queue of clipboard loans and what the user is told of it, checked as rules after every event
// of many generated sequences (seeded: a failure prints its sequence, a row to keep in `rows`):
// - a notice claims only what the clipboard and PRIMARY hold as it shows (the shell shows one at a
//   time: a notice may wait behind others);
// - a copy the user made after a text of ours was asked for is never replaced by that text;
// - every text not pasted ends with exactly one notice; a text the application took gets none;
// - a paste's reader, while its paste waits for it, reads only that paste's text;
// - every paste chord goes to the window the text is for, every copy chord to its capture's window;
// - a wait behind an unread paste is said while it lasts, and ends within its bound of the last ask.
// Time is virtual: deadlines pass only at a "t" event.
class TestClipboardQueue : public QObject {
    Q_OBJECT

    static constexpr quint64 editor = FakeDesktop::editorWindow;
    static constexpr quint64 mail = 0x2600009;
    static constexpr quint64 terminal = 0x2a00003;

    enum class Reader { Now, Late, Never };

    struct Fix {
        QString text;
        quint64 source = 0;
        int asked = 0; // the event it was asked at
        Reader reader = Reader::Never;
        std::optional<Paster::Outcome> outcome;
        bool taken = false; // its reader read it while its paste waited
        int notices = 0;
    };
    using Notice = TextNotice;

    // One sequence's world: the fake desktop, the loans, the paster, and what the rules need.
    struct World : TextServicesFixture {
        TextPaster paster{platform, capture, loans, &own};
        PasterNotices pasterNotices{paster};
        QStringList events;
        QString failure;
        QList<Fix> fixes;
        QList<Notice> waiting;        // notices the shell has not shown yet
        QHash<QString, int> copiedAt; // the user's copies, by the event they were made at
        QList<quint64> captureWindows;
        QList<QString> lateReaders; // texts whose reader reads at an "r" event
        bool said = false;
        qint64 waitEndsBy = -1;
        QString previous; // the clipboard's text before its last change
        int copies = 0;
        int captures = 0;
        // What the world hears through: declared last, so gone first. A sequence that fails ends
        // the world with loans still held; the paster, going after the world's own records, gives
        // their clipboard back, and nothing may tell the records that are gone by then.
        QObject hearing;

        World()
        {
            Timings timings = Timings::current();
            timings.pasteChordDelayMs = 0;
            timings.pasteTakenSettleMs = 5;
            Timings::setCurrent(timings);
            windows().addWindow(mail, "Mail", "inbox");
            windows().addWindow(terminal, "XTerm", "shell").isTerminal = true;
            windows().active = editor;
            clipboard().setContent({{"text/plain", "mine"}});
            previous = clipboard().text();
            accessibility().selection.status = AccessibilityService::Selection::Status::NotRegistered;
            keys().onChord = [this](KeySynthesizer::Chord chord, bool) { chordPosted(chord); };
            QObject::connect(&loans, &ClipboardLoans::waitingForReader, &hearing, [this](bool now) {
                said = now;
                if (now)
                    waitEndsBy = VirtualTime::now() + ClipboardLoans::waitBoundMs();
            });
            QObject::connect(&clipboard(), &ClipboardService::changed, &hearing, [this] { clipboardChanged(); });
            QObject::connect(&paster, &TextPaster::textLeft, &hearing,
                [this](const TextNotice& notice) { told(notice); });
        }

        ~World() { keys().onChord = nullptr; }

        void fail(const QString& why)
        {
            if (failure.isEmpty())
                failure = why;
        }
        Fix* fixOf(const QString& text)
        {
            for (Fix& fix : fixes) {
                if (fix.text == text || Paster::typedIntoTerminal(fix.text) == text)
                    return &fix;
            }
            return nullptr;
        }

        void told(const TextNotice& notice)
        {
            if (!notice.left) {
                fail(QStringLiteral("a text not pasted came without where it went"));
                return;
            }
            if (Fix* fix = fixOf(notice.left->text()))
                ++fix->notices;
            waiting.append(notice);
        }

        // The shell shows the next notice: it must be true now.
        void showNext()
        {
            if (waiting.isEmpty())
                return;
            const SaidNotice shown = ClipboardNotices::said(waiting.takeFirst());
            const QString& words = shown.words;
            if (words.isEmpty())
                fail(QStringLiteral("a notice with no words"));
            if (shown.clipboard && clipboard().text() != *shown.clipboard)
                fail(QStringLiteral("\"%1\" shows while the clipboard holds \"%2\"").arg(words, clipboard().text()));
            if (shown.selection && clipboard().selection != *shown.selection)
                fail(QStringLiteral("\"%1\" shows while PRIMARY holds \"%2\"").arg(words, clipboard().selection));
        }

        void clipboardChanged()
        {
            const QString now = clipboard().text();
            const ClipboardLoan* current = loans.current();
            // A text left for the user never replaces a copy the user made after asking for it.
            if (current && current->kind() == ClipboardLoan::Kind::Leave && copiedAt.contains(previous)) {
                if (const Fix* fix = fixOf(now); fix && copiedAt.value(previous) > fix->asked)
                    fail(QStringLiteral("the user's copy \"%1\" was replaced by \"%2\", asked for before it")
                             .arg(previous, now));
            }
            previous = now;
        }

        void chordPosted(KeySynthesizer::Chord chord)
        {
            const quint64 window = windows().activeWindowId();
            if (chord == KeySynthesizer::Chord::Copy) {
                if (!captureWindows.removeOne(window))
                    fail(QStringLiteral("a copy chord went to a window no capture was for"));
                clipboard().setContentLater({{"text/plain", QStringLiteral("sel%1").arg(++captures).toUtf8()}});
                return;
            }
            if (chord != KeySynthesizer::Chord::Paste)
                return;
            Fix* fix = fixOf(clipboard().text());
            if (!fix) {
                fail(QStringLiteral("a paste chord went out with \"%1\" on the clipboard").arg(clipboard().text()));
                return;
            }
            if (fix->source != window)
                fail(QStringLiteral("%1's paste chord went to another window").arg(fix->text));
            if (fix->reader == Reader::Now)
                QTimer::singleShot(0, &hearing, [this, text = fix->text, window] { read(text, window); });
            else if (fix->reader == Reader::Late)
                lateReaders << fix->text;
        }

        // `text`'s reader asks for the clipboard.
        void read(const QString& text, quint64 window)
        {
            const ClipboardLoan* current = loans.current();
            const bool awaited = current && current->isAwaitingReader() && fixOf(current->offered())
                && fixOf(current->offered())->text == text;
            if (awaited && fixOf(clipboard().text()) != fixOf(text))
                fail(QStringLiteral("%1's reader got \"%2\"").arg(text, clipboard().text()));
            if (awaited && clipboard().offering) {
                fixOf(text)->taken = true;
                emit clipboard().offeredTextRead(window);
            }
        }

        void fix(quint64 source, Reader reader)
        {
            const QString text = QStringLiteral("fix%1").arg(fixes.size() + 1);
            fixes.append({text, source, int(events.size()) - 1, reader, std::nullopt, false, 0});
            WindowInfo info;
            for (const WindowInfo& window : windows().windows) {
                if (window.id == source)
                    info = window;
            }
            extendWait();
            paster.pasteBack(text, QStringLiteral("old"), info,
                [this, text](Paster::Outcome outcome, const LeftTextRef& left) {
                Fix* done = fixOf(text);
                done->outcome = outcome;
                if (outcome != Paster::Outcome::Pasted)
                    told(TextNotice{TextNotice::Work::Fix, outcome, left, QString(), 0});
            });
        }

        void captureNow()
        {
            captureWindows << windows().activeWindowId();
            extendWait();
            capture.getSelectedText([](const CapturedSelection&) {}, loans.mark());
        }

        void extendWait()
        {
            if (said)
                waitEndsBy = std::max(waitEndsBy, VirtualTime::now() + ClipboardLoans::waitBoundMs());
        }

        // The rules that hold between any two events.
        void check()
        {
            if (said != loans.isWaitingForReader())
                fail(QStringLiteral("a wait behind an unread paste is not said as it is"));
            if (said && VirtualTime::now() > waitEndsBy)
                fail(QStringLiteral("a wait outlasted its bound"));
            for (const Fix& one : fixes) {
                if (one.notices > 1)
                    fail(QStringLiteral("%1 was told of %2 times").arg(one.text).arg(one.notices));
            }
        }

        // Everything ends: every deadline passes, every notice shows.
        void finish()
        {
            for (int step = 0; step < 200 && VirtualTime::advanceToNext(60'000); ++step) {
                showNext();
                check();
            }
            while (!waiting.isEmpty())
                showNext();
            for (const Fix& one : fixes) {
                const bool toldOf = one.outcome && (*one.outcome != Paster::Outcome::Pasted || !one.taken);
                if (!one.outcome)
                    fail(QStringLiteral("%1 never ended").arg(one.text));
                else if (one.notices != (toldOf ? 1 : 0))
                    fail(QStringLiteral("%1 was told of %2 times").arg(one.text).arg(one.notices));
            }
        }

        void play(const QString& event)
        {
            events << event;
            const QChar kind = event.at(0);
            auto windowOf = [](QChar c) {
                return c == u'E' ? editor : c == u'M' ? mail : c == u'T' ? terminal : quint64(0);
            };
            if (kind == u'f') {
                const QChar mode = event.at(2);
                fix(windowOf(event.at(1)), mode == u'n' ? Reader::Now : mode == u'l' ? Reader::Late : Reader::Never);
            } else if (kind == u'c') {
                captureNow();
            } else if (kind == u'e') {
                if (said)
                    loans.endWaits(ClipboardLoan::WaitEnd::Escape); // the shell holds Escape while a wait is said
                else
                    windows().typeKey();
            } else if (kind == u'k') {
                windows().typeKey();
            } else if (kind == u's') {
                windows().switchTo(windowOf(event.at(1)));
            } else if (kind == u'y') {
                const QString copy = QStringLiteral("copy%1").arg(++copies);
                copiedAt.insert(copy, int(events.size()) - 1);
                clipboard().setContent({{"text/plain", copy.toUtf8()}});
            } else if (kind == u'r') {
                if (!lateReaders.isEmpty()) {
                    const QString text = lateReaders.takeFirst();
                    read(text, fixOf(text)->source);
                }
            } else if (kind == u'n') {
                showNext();
            } else if (kind == u't') {
                VirtualTime::advanceToNext(60'000);
            }
            VirtualTime::settle();
            check();
        }
    };

    static QStringList generate(std::mt19937& rng, int length)
    {
        static const QStringList kinds = {"f", "f", "f", "c", "e", "k", "s", "y", "r", "n", "t", "t"};
        static const QStringList windows = {"E", "E", "M", "T", "0"};
        static const QStringList readers = {"n", "l", "x"};
        auto pick = [&rng](const QStringList& from) { return from.at(int(rng() % from.size())); };
        QStringList events;
        for (int i = 0; i < length; ++i) {
            const QString kind = pick(kinds);
            if (kind == "f")
                events << kind + pick(windows) + pick(readers);
            else if (kind == "s")
                events << kind + pick({"E", "M", "T"});
            else
                events << kind;
        }
        return events;
    }

    // Plays `events`, then lets everything end; empty when every rule held, else why and where.
    static QString play(const QStringList& events)
    {
        World world;
        VirtualTime::settle();
        for (const QString& event : events) {
            world.play(event);
            if (!world.failure.isEmpty())
                return world.failure + QStringLiteral(" after: ") + world.events.join(u' ');
        }
        world.finish();
        return world.failure.isEmpty() ? QString() : world.failure + QStringLiteral(" after: ") + events.join(u' ');
    }

private slots:
    // Sequences found once, kept: f<window E/M/T/0><reader n/l/x> a fix; c a capture; e Escape; k a key;
    // s<window> another window; y the user's copy; r a late reader reads; n the shell shows a notice;
    // t the next deadline.
    void rows_data()
    {
        QTest::addColumn<QString>("events");
        // A fix into a window that never reads, a second into mail, a key during its wait: the
        // second is told once it is on the clipboard, the first not told "still on the clipboard".
        QTest::newRow("key during a second fix's wait") << "fEx sM fMn k t t t n n";
        QTest::newRow("terminal fix behind a late reader") << "fEl fTn t n r t n";
        QTest::newRow("user's copy during the wait wins") << "fEx fMn k y t t n n";
        QTest::newRow("capture lends a left text back") << "f0n n c t t n";
        QTest::newRow("escape ends a capture's wait") << "fEx c e t t n";
        QTest::newRow("window change ends the wait, copy after") << "fEx fMn sM y t t t n n";
        QTest::newRow("two left texts, the first shown late") << "fTn fTn t n n";
    }
    void rows()
    {
        QFETCH(QString, events);
        const QString failure = play(events.split(u' '));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Escape (or any key) right after our key, before the capture it asks for comes to wait behind
    // an unread paste: the capture ends at once, with nothing copied, sent or shown.
    void keyRightAfterOurKeyEndsTheWaitBeforeItShows_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("Escape after the key") << true;
        QTest::newRow("nothing after the key") << false;
    }
    void keyRightAfterOurKeyEndsTheWaitBeforeItShows()
    {
        QFETCH(bool, moved);
        World world;
        world.play("fEx"); // a paste whose reader never reads
        const quint64 press = world.loans.mark();
        if (moved)
            world.windows().typeKey(); // Escape is no shortcut of ours before the wait shows
        VirtualTime::settle();
        std::optional<CapturedSelection> got;
        world.captureWindows << world.windows().activeWindowId();
        world.capture.getSelectedText([&](const CapturedSelection& selection) { got = selection; }, press);
        VirtualTime::settle();
        QCOMPARE(got.has_value(), moved);
        QCOMPARE(world.said, !moved);
        if (moved)
            QVERIFY(got->abandoned && !got->text);
        world.finish();
        QVERIFY2(world.failure.isEmpty(), qPrintable(world.failure));
        const bool copied = std::any_of(world.keys().sent.begin(), world.keys().sent.end(),
            [](const FakeKeySynthesizer::Sent& sent) { return sent.chord == KeySynthesizer::Chord::Copy; });
        QCOMPARE(copied, !moved); // left alone, it copies once the paste ahead reached its deadline
    }

    void rulesHoldOverGeneratedSequences()
    {
        std::mt19937 rng(20261214);
        for (int run = 0; run < 3000; ++run) {
            const QStringList events = generate(rng, 4 + int(rng() % 10));
            const QString failure = play(events);
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(failure)));
        }
    }
};

QUILLO_VIRTUAL_TIME_MAIN(TestClipboardQueue)
#include "tst_clipboardqueue.moc"
