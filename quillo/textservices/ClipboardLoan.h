#pragma once

#include "ClipboardSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

class ClipboardService;
class ClipboardLoans;
class OwnWindows;

// One borrowing of the user's clipboard, from its turn to its end: what the user had is kept, our
// text is offered (or the copy chord's change is taken as ours), and the user's content is given
// back only if the clipboard did not change since we last wrote to it. Made and ended by
// ClipboardLoans; its holder drives it through these steps.
class ClipboardLoan : public QObject {
    Q_OBJECT
public:
    // How a wait for the reader of offered text ended.
    enum class Read {
        Taken,    // the target read it
        NotTaken, // nobody read it by the deadline; it is still on the clipboard
        Replaced, // another copy took its place first: the copy stays, our text waits on PRIMARY
        Carried,  // another owner took the clipboard over with our very text (a clipboard manager)
    };
    Q_ENUM(Read)

    // What the user had on the clipboard when the loan started (nothing when they had nothing).
    const ClipboardSnapshot& saved() const { return m_saved; }
    // Offers `text` on the clipboard, and on PRIMARY too with `onSelection` (a terminal pastes that).
    void offer(const QString& text, bool onSelection);
    // The clipboard's last change was ours (the copy chord this loan sent).
    void adoptChange();
    // The clipboard still holds what we last wrote (nobody changed it since).
    bool holdsOurWrite() const;

    // Watches for the read of the offered text by `target` (or a window of its client), from
    // before the paste key goes out: a read by anyone else (a clipboard manager) is not the paste.
    // A read from inside this process counts when `target` is one of our own windows.
    void watchReader(quint64 target);
    // Then waits at most `deadlineMs` for that read; `done` is called once, from the event loop.
    void awaitReader(int deadlineMs, std::function<void(Read)> done);
    bool isAwaitingReader() const { return static_cast<bool>(m_readDone); }

    // Gives the user's clipboard (and PRIMARY, when it was offered there) back unless it changed
    // since we wrote, then ends the loan. A password manager's secret was never kept: the clipboard
    // is left empty rather than holding what we wrote. Returns why the user's content could not be
    // kept (None when it was, or when nothing was given back).
    ClipboardSnapshot::Loss giveBack();
    // Ends the loan and leaves the clipboard as it is now.
    void end();
    bool isOver() const { return m_over; }

private:
    friend class ClipboardLoans;
    ClipboardLoan(ClipboardLoans& loans, QObject* holder, bool keepsSelection);
    void readBy(quint64 requestor);
    void changedWhileAwaiting();
    void finishRead(Read read);

    ClipboardLoans& m_loans;
    ClipboardService& m_clipboard;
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
    bool m_over = false;
};

// The one owner of the user's clipboard while Quillo borrows it. A selection capture's copy and a
// paste each borrow it; run side by side, one would take the other's change for its own, and a
// late reader of a paste would get whatever came next. So loans go one at a time, in the order
// asked, each from the event loop once the one before has ended; a loan ends when its holder ends
// it or is destroyed, or at the longest time a capture or a paste can legitimately hold it. A loan
// that waits behind a paste whose reader has not read yet is said (waitingForReader): the wait
// lasts at most as long as that paste's deadline.
class ClipboardLoans : public QObject {
    Q_OBJECT
public:
    using Started = std::function<void(ClipboardLoan&)>;

    ClipboardLoans(ClipboardService& clipboard, const OwnWindows* ownWindows = nullptr, QObject* parent = nullptr);
    ~ClipboardLoans() override;

    // Asks for the clipboard for `holder`. Once it is the holder's turn the user's clipboard is
    // kept (and PRIMARY's text with `keepsSelection`), then `started` runs. The loan returned is
    // the holder's handle: it may be ended or cancelled before it started.
    ClipboardLoan* borrow(QObject* holder, bool keepsSelection, Started started);
    // Drops a loan that waits for its turn (`started` never runs); ends one that has started.
    void cancel(ClipboardLoan* loan);
    // Puts `text` on the clipboard for the user to paste, in its turn: never over a paste's text
    // that its reader has not read yet. Nothing is kept or given back.
    void leave(const QString& text);

    // A loan waits behind a paste whose reader has not read it yet.
    bool isWaitingForReader() const;
    // The longest a capture's or a paste's loan lasts by their own deadlines.
    static int boundMs();

    ClipboardService& clipboard() const { return m_clipboard; }
    const OwnWindows* ownWindows() const { return m_ownWindows; }

signals:
    void waitingForReader(bool waiting);

private:
    friend class ClipboardLoan;
    struct Waiting {
        QPointer<ClipboardLoan> loan;
        Started started;
    };
    void next();
    void begin(ClipboardLoan* loan, Started started);
    void ended(ClipboardLoan* loan);
    void holderGone(ClipboardLoan* loan);
    void updateWaiting();

    ClipboardService& m_clipboard;
    const OwnWindows* m_ownWindows;
    std::deque<Waiting> m_waiting;
    QPointer<ClipboardLoan> m_current;
    QTimer m_bound;
    bool m_saidWaiting = false;
};
