#pragma once

#include "ClipboardSnapshot.h"
#include "LeftText.h"
#include "WindowSystem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClipboardService;
class ClipboardLoans;
class OwnWindows;

// One borrowing of the user's clipboard, from its turn to its end: what the user had is kept, our
// text is offered (or the copy chord's change is taken as ours), and the user's content is given
// back only if the clipboard did not change since we last wrote to it. Made and ended by
// ClipboardLoans; its holder drives it through these steps. A leave (ClipboardLoans::leave) is a
// loan of its own kind: it writes a text for the user at its turn and ends, keeping nothing.
class ClipboardLoan : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Borrow, // keeps the user's content, to give it back
        Leave,  // leaves a text for the user: nothing kept, nothing given back
    };
    // How a wait for the reader of offered text ended.
    enum class Read {
        Taken,    // the target read it
        NotTaken, // nobody read it by the deadline; it is still on the clipboard
        Replaced, // another copy took its place first: the copy stays, our text waits on PRIMARY
        Carried,  // another owner took the clipboard over with our very text (a clipboard manager)
    };
    Q_ENUM(Read)
    // Why a wait for the turn behind an unread paste ended before the turn came.
    enum class WaitEnd {
        Escape,        // the user pressed Escape
        KeyTyped,      // the user typed a key
        WindowChanged, // another window became the active one
        TimedOut,      // the wait reached its bound, counted from the ask
        WorkAhead,     // the bound came while a paste asked for before it was still to go over a selection there
    };
    Q_ENUM(WaitEnd)

    Kind kind() const { return m_kind; }
    // What the user had on the clipboard when it was kept (nothing when they had nothing).
    const ClipboardSnapshot& saved() const { return m_saved; }
    // Keeps the user's content (and PRIMARY's text with `keepsSelection`) to give it back, then runs
    // `kept` from the event loop (never once the loan ended); kept once, however often asked. A borrow
    // keeps it before its turn starts; a turn (ClipboardLoans::takeTurn) only here, before its
    // holder's first write or chord.
    void keepUsersContent(std::function<void()> kept);
    // Offers `text` on the clipboard, and on PRIMARY too with `onSelection` (a terminal pastes that).
    void offer(const QString& text, bool onSelection);
    // The clipboard's last change was ours (the copy chord this loan sent).
    void adoptChange();
    // The clipboard still holds what we last wrote (nobody changed it since).
    bool holdsOurWrite() const;
    // The copy chord goes out now: the clipboard's next change is the copy's, unless the user
    // pressed a key or a pointer button since (every copy of theirs needs one): that change is
    // their copy, which stays (copiedByUser).
    void expectCopy();
    // The change the copy chord awaited came after the user's key or click: theirs, not read.
    bool copiedByUser() const { return m_copiedByUser; }
    const QString& offered() const { return m_offered; }
    // The loans' mark of the key press (or ask) this loan's work began with.
    quint64 since() const { return m_since; }

    // Watches for the read of the offered text by `target` (or a window of its client), from
    // before the paste key goes out: a read by anyone else (a clipboard manager) is not the paste.
    // A read from inside this process counts when `target` is one of our own windows.
    void watchReader(quint64 target);
    // Then waits at most `deadlineMs` for that read; `done` is called once, from the event loop.
    void awaitReader(int deadlineMs, std::function<void(Read)> done);
    bool isAwaitingReader() const { return static_cast<bool>(m_readDone); }
    // The window whose read is watched (0: none).
    quint64 readerWindow() const { return m_target; }

    // Gives the user's clipboard (and PRIMARY, when it was offered there) back unless it changed
    // since we wrote, then ends the loan. A password manager's secret was never kept: the clipboard
    // is left empty rather than holding what we wrote. Returns why the user's content could not be
    // kept (None when it was, or when nothing was given back).
    ClipboardSnapshot::Loss giveBack();
    // Ends the loan and leaves the clipboard as it is now.
    void end();
    bool isOver() const { return m_over; }

signals:
    // For the loans: the wait for a reader began or ended; the loan is over.
    void awaitingChanged();
    void ended();

private:
    friend class ClipboardLoans;
    ClipboardLoan(ClipboardLoans& loans, Kind kind, QObject* holder, bool keepsSelection);
    void readBy(quint64 requestor);
    void changedWhileAwaiting();
    void finishRead(Read read);

    ClipboardLoans& m_loans;
    ClipboardService& m_clipboard;
    const Kind m_kind;
    quint64 m_since = 0;              // the loans' serial of its ask (or of its key press)
    quint64 m_window = 0;             // the window its work is for
    std::shared_ptr<LeftText> m_lent; // a text of ours the clipboard held when this loan began
    QPointer<QObject> m_holder;
    const bool m_keepsSelection;
    ClipboardSnapshot m_saved;
    std::optional<QString> m_savedSelection; // PRIMARY's text, when kept
    QString m_offered;
    bool m_offeredOnSelection = false;
    std::optional<quint64> m_ours;          // the clipboard's change count after our last write
    std::optional<quint64> m_selectionOurs; // PRIMARY's, after we offered there
    quint64 m_target = 0;
    bool m_watching = false;
    bool m_read = false;
    std::function<void(Read)> m_readDone;
    bool m_started = false;
    bool m_keepsOnWrite = false; // a turn: nothing kept until keepUsersContent; held back by holdSelection
    bool m_keeping = false;      // the user's content is kept, or being kept
    bool m_over = false;
    bool m_expectsCopy = false;
    std::unique_ptr<QObject> m_copyWatch; // the user's keys and clicks while the copy is awaited
    bool m_movedSinceCopy = false;
    bool m_copiedByUser = false;
    QTimer m_readDeadline;                            // the wait for the reader's bound
    bool m_offeredOnSelectionForUser = false;         // the user's copy took the clipboard: our text waits on PRIMARY
    std::function<void(const LeftTextRef&)> m_placed; // a leave's: told where its text went
    std::shared_ptr<LeftText> m_queued;               // a leave's text, told while it waited for its turn
};

// The one owner of the user's clipboard while Quillo borrows it, and the only writer of it besides
// the user's own Copy. A selection capture's copy and a paste each borrow it; run side by side, one
// would take the other's change for its own, and a late reader of a paste would get whatever came
// next. So loans go one at a time, in the order asked, each from the event loop once the one before
// has ended; a loan ends when its holder ends it or is destroyed, or at the longest time a capture
// or a paste can legitimately hold it.
//
// A paste whose text the user's copy replaced before its reader read stays unread until its
// deadline: no loan starts meanwhile (its reader gets the user's copy, never another text).
//
// A turn that selects by keys (takeTurn: the current-line key's) waits too for a paste over a
// selection in its window whose text is still being made (holdSelection), asked for before its key;
// the loans behind it go past it meanwhile.
//
// A loan that waits behind a paste whose reader has not read yet is said (waitingForReader, true
// from the first such wait until the last one ends, with no gap between them). Such a wait is
// bounded once, from the ask, however many pastes are ahead; it ends at once at Escape (endWaits),
// at a key the user types or at a change of the active window, counted from the loan's key press
// (`since`): its holder is told why (`abandoned`) and its loan never starts. So does a borrow that
// only waits for its turn behind another loan: nothing of ours goes out after the user's move. The
// user's moves are heard while work of ours is under way: from our key's press to its work's end
// (hearMoves), while a loan waits or holds the clipboard, and while a paste's reader has not read
// yet; a key typed into one of our own windows is none.
//
// The texts of ours left for the user (LeftText) are followed here too: a text left is placed only
// in its turn, and told then (`Placed`); a copy the user made after it was asked for keeps the
// clipboard, the text going to PRIMARY; one of ours that takes the place of another is told so; a
// loan that begins while one is on the clipboard gives it back as it gives back the user's content.
class ClipboardLoans : public QObject {
    Q_OBJECT
public:
    using Started = std::function<void(ClipboardLoan&)>;
    using Abandoned = std::function<void(ClipboardLoan::WaitEnd)>;
    using Placed = std::function<void(const LeftTextRef&)>;

    // `windows` tells of the keys and windows that end a wait (none: only Escape and the bound do).
    ClipboardLoans(ClipboardService& clipboard, const OwnWindows* ownWindows = nullptr, WindowSystem* windows = nullptr,
        QObject* parent = nullptr);
    ~ClipboardLoans() override;

    // A mark in the order of what the loans hear (the user's moves and copies, the asks): taken at
    // a key press, it lets the work the key asks for later count the user's moves since the press.
    quint64 mark();
    // The user's moves are heard from now until the handle returned goes (and while a loan waits or
    // holds the clipboard): taken at our key's press and kept until its work ends, so that its paste
    // counts every move since the press (movedSince), also those made while nothing of it was queued
    // (its fix's request, its transcript being made). One watch serves every handle and loan.
    std::shared_ptr<void> hearMoves();

    // Asks for the clipboard for `holder`. Once it is the holder's turn the user's clipboard is
    // kept (and PRIMARY's text with `keepsSelection`), then `started` runs. When its wait behind an
    // unread paste ends first, `abandoned` runs instead (never both). `since` (a mark) is the key
    // press the work began with: the user's moves after it end its wait (0: from now). The loan
    // returned is the holder's handle: it may be ended or cancelled before it started.
    // `window` is the one the work is for (0: the one active now): another window becoming the
    // active one ends its wait, our own windows aside.
    ClipboardLoan* borrow(QObject* holder, bool keepsSelection, Started started, Abandoned abandoned = {},
        quint64 since = 0, quint64 window = 0);
    // A borrow that keeps nothing as its turn starts: for work that sends keys to its window and needs
    // the turn (nothing of ours reaches the window before a paste queued ahead of it, nor before one
    // whose text is still being made there: holdSelection) but may never write, such as a line's
    // capture read through accessibility. The holder keeps the user's content itself
    // (ClipboardLoan::keepUsersContent) before its first write or copy chord.
    ClipboardLoan* takeTurn(QObject* holder, Started started, Abandoned abandoned = {}, quint64 since = 0,
        quint64 window = 0);
    // Drops a loan that waits for its turn (`started` never runs); ends one that has started.
    void cancel(ClipboardLoan* loan);
    // Work of ours will paste over what is selected in `window` once its text is made (a fix asked for
    // at the key press `since`, a mark): while the returned hold lives, a turn taken there (takeTurn)
    // for a key pressed after `since` does not start, since its keys would unselect what that paste
    // replaces; other loans go past it. Held back, it waits as any turn does: ended by the user's moves
    // and Escape, and at its bound, counted from its ask (WaitEnd::WorkAhead). Ends when the paste did
    // (its chord went out) or will not come.
    std::shared_ptr<void> holdSelection(quint64 window, quint64 since);
    // Puts `text` on the clipboard for the user to paste, in its turn: never over a paste's text
    // that its reader has not read yet, and never over a copy the user made after `since` (a mark;
    // 0: now): then it goes to PRIMARY. `placed` is called then, with where it went; or, when its turn
    // has not come within Timings::leftTextToldMs, at that moment with the text queued (its place
    // follows as it is placed).
    void leave(const QString& text, Placed placed = {}, quint64 since = 0);
    // The text `loan` offered stays where it is as the loan ends (nobody took it): followed from
    // now as a text left for the user. On the clipboard, or on PRIMARY after the user's copy took
    // the clipboard (ClipboardLoan::Read::Replaced).
    LeftTextRef keep(ClipboardLoan& loan);
    // Ends every borrow waiting for its turn, behind an unread paste or not (Escape): each holder is
    // told, nothing starts.
    void endWaits(ClipboardLoan::WaitEnd why);

    // Runs `then` from the event loop once no work of ours is left to send its keys: no borrow holds
    // or waits for its turn, but one that only waits for its paste's reader. One of our windows about
    // to take the active window (the picker) lets that work reach its own window first. Nothing runs
    // once `context` is gone.
    void afterWorkAhead(QObject* context, std::function<void()> then);

    // The user's move heard since the key press `loan`'s work began with that ends it (a key, Escape,
    // another window than its own), if any: a paste's key must not go out after it.
    std::optional<ClipboardLoan::WaitEnd> movedSince(const ClipboardLoan& loan) const;
    // The user copied something after `mark` (ClipboardLoans::mark).
    bool copiedSince(quint64 mark) const { return m_lastCopyMark > mark; }
    // A loan waits behind a paste whose reader has not read yet.
    bool isWaitingForReader() const;
    // The loan that holds the clipboard now, if any.
    const ClipboardLoan* current() const { return m_current; }
    // The text of ours the clipboard holds as left for the user, if any.
    LeftTextRef onClipboard() const { return m_onClipboard; }
    // The longest a capture's or a paste's loan lasts by their own deadlines.
    static int boundMs();
    // The longest a wait behind an unread paste lasts, from its ask.
    static int waitBoundMs();

    ClipboardService& clipboard() const { return m_clipboard; }
    const OwnWindows* ownWindows() const { return m_ownWindows; }

signals:
    void waitingForReader(bool waiting);

private:
    friend class ClipboardLoan;
    struct Waiting {
        QPointer<ClipboardLoan> loan;
        Started started;
        Abandoned abandoned;
        bool behindReader = false; // has waited behind an unread paste
        bool boundPassed = false;  // its bound came while it waited for another turn
        bool ending = false;       // abandoned from the event loop: it never starts
        std::shared_ptr<QTimer> bound;
        // Work of ours waiting for its turn (not a text left for the user): the user's move ends it.
        bool isWork() const { return loan && loan->kind() == ClipboardLoan::Kind::Borrow; }
    };
    struct Move {
        quint64 mark = 0;
        ClipboardLoan::WaitEnd why = ClipboardLoan::WaitEnd::KeyTyped;
        quint64 active = 0; // the window made active, for WindowChanged
    };
    // `move` ends the wait of `loan`: a key, or another window than the loan's own.
    static bool ends(const Move& move, const ClipboardLoan& loan);
    struct SelectionHold {
        quint64 id = 0;
        quint64 window = 0;
        quint64 since = 0;
    };
    // A turn held back by a paste still to come over a selection in its window (holdSelection).
    bool heldBack(const Waiting& waiting) const;
    void releaseHold(quint64 id);
    // A handle (hearMoves, holdSelection) whose last owner's letting go runs `release`, while the loans live.
    std::shared_ptr<void> releasedBy(std::function<void(ClipboardLoans&)> release);
    ClipboardLoan* queue(ClipboardLoan* loan, Started started, Abandoned abandoned);
    void next();
    void begin(ClipboardLoan* loan, Started started);
    void placeLeft(ClipboardLoan* loan, const Started& started);
    void tellQueued(ClipboardLoan& loan);
    void ended(ClipboardLoan* loan);
    void holderGone(ClipboardLoan* loan);
    void updateWaiting();
    void updateWatch();
    // Work of ours holds or waits for a turn, other than a paste waiting for its reader.
    bool workSendingKeys() const;
    void runAfterWork();
    void waitBoundReached(ClipboardLoan* loan);
    void abandon(ClipboardLoan* loan, ClipboardLoan::WaitEnd why);
    void userMoved(WindowSystem::UserMove move);
    bool readerUnread() const;
    // A paste the user copied over before its reader read: the reader may still read, until the
    // paste's deadline, and must get the user's copy, never a later text of ours or a capture's copy.
    void guardUnread(int remainingMs);
    // Our own writes, and every other change of the clipboard, as it comes.
    void write(const QString& text, const std::function<void()>& writeIt);
    void clipboardChanged();
    void outsideCopy(quint64 mark);
    // Every write of ours to PRIMARY: a text left there for the user that it replaces is told
    // taken over by ours (not lost to another selection); one it puts back is there again.
    void writeSelection(const QString& text);
    // `left` is on PRIMARY for the user from now.
    void placedOnSelection(const std::shared_ptr<LeftText>& left);
    // What happens to a text of ours on the clipboard as a loan begins and ends.
    void lend(ClipboardLoan& loan);
    void loanOver(ClipboardLoan& loan);

    ClipboardService& m_clipboard;
    const OwnWindows* m_ownWindows;
    WindowSystem* m_windows;
    std::deque<Waiting> m_waiting;
    struct AfterWork {
        QPointer<QObject> context;
        std::function<void()> then;
    };
    std::vector<AfterWork> m_afterWork; // afterWorkAhead's, until no work is left to send its keys
    std::vector<SelectionHold> m_holds; // holdSelection's, while they live
    quint64 m_holdIds = 0;
    QPointer<ClipboardLoan> m_current;
    QTimer m_bound;
    QTimer m_unreadGuard; // a paste copied over is still unread: no loan starts until it times out
    bool m_saidWaiting = false;
    std::unique_ptr<QObject> m_userMoves; // while work of ours is under way (updateWatch)
    int m_hearing = 0;                    // hearMoves's handles alive
    bool m_watchEnding = false;           // no more wanted: let go from the event loop unless wanted again
    std::optional<Move> m_lastMove;       // the user's last move heard by the watch

    quint64 m_marks = 0;
    quint64 m_ourCount = 0;     // the clipboard's change count after our last write
    QString m_lastWritten;      // what we last wrote there (a clipboard manager carries it on)
    quint64 m_lastCopyMark = 0; // the user's last copy heard
    int m_classifying = 0;      // outside changes being read to tell a copy from a carry
    bool m_writing = false;
    std::shared_ptr<LeftText> m_onClipboard;
    std::weak_ptr<LeftText> m_onSelection; // the last text of ours left on PRIMARY for the user
};
