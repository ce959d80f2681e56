#include "ClipboardLoan.h"

#include "ClipboardService.h"
#include "Logging.h"
#include "OwnWindows.h"
#include "Timings.h"

#include <QLoggingCategory>

#include <algorithm>

ClipboardLoan::ClipboardLoan(ClipboardLoans& loans, Kind kind, QObject* holder, bool keepsSelection)
    : QObject(&loans)
    , m_loans(loans)
    , m_clipboard(loans.clipboard())
    , m_kind(kind)
    , m_holder(holder)
    , m_keepsSelection(keepsSelection)
{
    m_readDeadline.setSingleShot(true);
    connect(&m_readDeadline, &QTimer::timeout, this, [this] { finishRead(Read::NotTaken); });
}

void ClipboardLoan::offer(const QString& text, bool onSelection)
{
    m_offered = text;
    // Lent only to be pasted: no clipboard manager's history keeps it.
    m_loans.write(text, [&] { m_clipboard.lendText(text); });
    m_ours = m_clipboard.changeCount();
    if (onSelection) {
        m_offeredOnSelection = true;
        m_loans.writeSelection(text);
        m_selectionOurs = m_clipboard.selectionChangeCount();
    }
}

void ClipboardLoan::keepUsersContent(std::function<void()> kept)
{
    const QPointer<ClipboardLoan> guard(this);
    if (m_keeping) { // kept once: a second snapshot could take our own write for the user's
        QTimer::singleShot(0, this, [guard, kept = std::move(kept)] {
            if (guard && !guard->m_over)
                kept();
        });
        return;
    }
    m_keeping = true;
    m_loans.lend(*this);
    // An owner that does not hand its content over in time costs the clipboard (its loss says why),
    // not the loan.
    m_clipboard.snapshot([guard, kept = std::move(kept)](const ClipboardSnapshot& saved) {
        if (!guard || guard->m_over)
            return;
        guard->m_saved = saved;
        if (!guard->m_keepsSelection) {
            kept();
            return;
        }
        guard->m_clipboard.readSelectionText([guard, kept](const QString& text) {
            if (!guard || guard->m_over)
                return;
            guard->m_savedSelection = text;
            kept();
        });
    });
}

void ClipboardLoan::adoptChange()
{
    if (m_copyWatch)
        m_copyWatch.release()->deleteLater(); // it may be telling of a move right now
    m_ours = m_clipboard.changeCount();
    m_loans.m_ourCount = *m_ours;
    m_loans.m_lastWritten.clear(); // the copied selection: not a text a clipboard manager carries for us
}

void ClipboardLoan::expectCopy()
{
    m_expectsCopy = true;
    // Made before the chord goes out: its own keys' echoes are told apart as ours.
    if (m_loans.m_windows && !m_copyWatch)
        m_copyWatch = m_loans.m_windows->watchUserMoves([this](WindowSystem::UserMove move) {
            if (move != WindowSystem::UserMove::ActiveWindowChanged)
                m_movedSinceCopy = true;
        });
}

bool ClipboardLoan::holdsOurWrite() const { return m_ours && m_clipboard.changeCount() == *m_ours; }

void ClipboardLoan::watchReader(quint64 target)
{
    m_target = target;
    if (m_watching)
        return;
    m_watching = true;
    connect(&m_clipboard, &ClipboardService::offeredTextRead, this, &ClipboardLoan::readBy);
}

void ClipboardLoan::readBy(quint64 requestor)
{
    if (m_read || m_over || !holdsOurWrite())
        return; // a read of what took our text's place is not a read of our text
    const OwnWindows* own = m_loans.ownWindows();
    // Our own window reads our offer inside this process, with no request another client could see.
    const bool taken = requestor == ClipboardService::thisProcess ? own && own->isOwn(m_target)
                                                                  : m_clipboard.mayBeClientOf(requestor, m_target);
    if (!taken)
        return;
    m_read = true;
    if (m_readDone)
        finishRead(Read::Taken);
}

void ClipboardLoan::awaitReader(int deadlineMs, std::function<void(Read)> done)
{
    m_readDone = std::move(done);
    emit awaitingChanged();
    if (m_read) {
        QTimer::singleShot(0, this, [this] { finishRead(Read::Taken); });
        return;
    }
    m_readDeadline.start(deadlineMs);
    connect(&m_clipboard, &ClipboardService::changed, this, &ClipboardLoan::changedWhileAwaiting);
    if (!holdsOurWrite())
        QTimer::singleShot(0, this, &ClipboardLoan::changedWhileAwaiting);
}

void ClipboardLoan::changedWhileAwaiting()
{
    if (m_read || !m_readDone || holdsOurWrite())
        return;
    disconnect(&m_clipboard, &ClipboardService::changed, this, &ClipboardLoan::changedWhileAwaiting);
    // Our text is no longer offered: its target can only paste what took its place. A clipboard
    // manager that took it over still offers our text; anything else is the user's copy, which
    // stays theirs while our text waits for the middle button.
    auto readDone = std::move(m_readDone);
    m_readDone = nullptr;
    m_clipboard.readText([self = QPointer<ClipboardLoan>(this), readDone](const QString& now, ClipboardSnapshot::Loss) {
        if (!self)
            return;
        self->m_readDone = readDone;
        if (now == self->m_offered) {
            self->finishRead(Read::Carried);
            return;
        }
        qCInfo(lcText) << "the clipboard changed before the application took the pasted text: it is offered on "
                          "the selection";
        self->m_loans.writeSelection(self->m_offered);
        self->m_selectionOurs.reset(); // PRIMARY holds the text now, for the user: not given back
        self->m_offeredOnSelectionForUser = true;
        self->m_loans.guardUnread(self->m_readDeadline.remainingTime());
        self->finishRead(Read::Replaced);
    });
}

void ClipboardLoan::finishRead(Read read)
{
    if (!m_readDone)
        return;
    const auto done = std::move(m_readDone);
    m_readDone = nullptr;
    disconnect(&m_clipboard, &ClipboardService::changed, this, &ClipboardLoan::changedWhileAwaiting);
    emit awaitingChanged();
    done(read);
}

ClipboardSnapshot::Loss ClipboardLoan::giveBack()
{
    if (m_over)
        return ClipboardSnapshot::Loss::None;
    ClipboardSnapshot::Loss loss = ClipboardSnapshot::Loss::None;
    if (holdsOurWrite()) {
        m_loans.write(QString::fromUtf8(m_saved.data(QStringLiteral("text/plain"))),
            [&] { m_clipboard.restore(m_saved); });
        loss = m_saved.loss();
        qCInfo(lcText) << "clipboard given back," << m_saved.formats().size() << "formats"
                       << (m_saved.wasSecret()                            ? "(a secret, not kept: emptied)"
                                  : loss != ClipboardSnapshot::Loss::None ? "(not kept: emptied)"
                                                                          : "");
    } else if (m_ours) {
        qCInfo(lcText) << "the clipboard changed since we wrote it: it is not given back";
    }
    if (m_savedSelection && m_selectionOurs && m_clipboard.selectionChangeCount() == *m_selectionOurs)
        m_loans.writeSelection(*m_savedSelection);
    end();
    return loss;
}

void ClipboardLoan::end()
{
    if (m_over)
        return;
    m_over = true;
    m_readDone = nullptr;
    if (m_copyWatch)
        m_copyWatch.release()->deleteLater();
    disconnect(&m_clipboard, nullptr, this, nullptr);
    m_loans.loanOver(*this);
    emit ended();
}

ClipboardLoans::ClipboardLoans(ClipboardService& clipboard, const OwnWindows* ownWindows, WindowSystem* windows,
    QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_ownWindows(ownWindows)
    , m_windows(windows)
{
    m_ourCount = clipboard.changeCount();
    m_bound.setSingleShot(true);
    m_unreadGuard.setSingleShot(true);
    connect(&m_unreadGuard, &QTimer::timeout, this, [this] {
        qCInfo(lcText) << "the paste the user copied over was not read by its deadline: the clipboard is free";
        updateWaiting();
        next();
    });
    connect(&m_bound, &QTimer::timeout, this, [this] {
        qCWarning(lcText) << "a clipboard loan outlasted its deadlines: the next one goes";
        if (m_current)
            holderGone(m_current);
    });
    connect(&m_clipboard, &ClipboardService::changed, this, &ClipboardLoans::clipboardChanged);
}

ClipboardLoans::~ClipboardLoans() = default;

int ClipboardLoans::boundMs()
{
    // A snapshot and a copy read each to their bound, PRIMARY's read, the held modifiers, the copy
    // chord, and a paste's whole wait for its reader.
    const Timings& t = Timings::current();
    return 2 * t.clipboardTransferBoundMs + t.primaryReadDeadlineMs + t.modifierReleaseWaitMs + t.copyChordDeadlineMs
        + t.pasteChordDelayMs + std::max(t.clipboardGiveBackDeadlineMs, t.terminalPasteDeadlineMs)
        + t.pasteTakenSettleMs;
}

int ClipboardLoans::waitBoundMs()
{
    // The paste ahead ends by its own deadline, with room for its end to reach us on a busy desktop:
    // one such wait, not one per paste ahead.
    const Timings& t = Timings::current();
    const int deadline = std::max(t.clipboardGiveBackDeadlineMs, t.terminalPasteDeadlineMs);
    return deadline + deadline / 4 + t.pasteTakenSettleMs;
}

quint64 ClipboardLoans::mark() { return ++m_marks; }

std::shared_ptr<void> ClipboardLoans::releasedBy(std::function<void(ClipboardLoans&)> release)
{
    // Never null, so that a holder can ask whether it holds one. A handle may outlive the loans (a
    // closure freed at teardown).
    class Release {
    public:
        Release(ClipboardLoans* loans, std::function<void(ClipboardLoans&)> release)
            : m_loans(loans)
            , m_release(std::move(release))
        {
        }
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        ~Release()
        {
            if (m_loans)
                m_release(*m_loans);
        }

    private:
        QPointer<ClipboardLoans> m_loans;
        std::function<void(ClipboardLoans&)> m_release;
    };
    return std::make_shared<Release>(this, std::move(release));
}

std::shared_ptr<void> ClipboardLoans::hearMoves()
{
    ++m_hearing;
    updateWatch();
    return releasedBy([](ClipboardLoans& loans) {
        --loans.m_hearing;
        loans.updateWatch();
    });
}

ClipboardLoan* ClipboardLoans::takeTurn(QObject* holder, Started started, Abandoned abandoned, quint64 since,
    quint64 window)
{
    ClipboardLoan* loan = borrow(holder, false, std::move(started), std::move(abandoned), since, window);
    loan->m_keepsOnWrite = true;
    return loan;
}

ClipboardLoan* ClipboardLoans::borrow(QObject* holder, bool keepsSelection, Started started, Abandoned abandoned,
    quint64 since, quint64 window)
{
    auto* loan = new ClipboardLoan(*this, ClipboardLoan::Kind::Borrow, holder, keepsSelection);
    loan->m_since = since ? since : mark();
    loan->m_window = window ? window : m_windows ? m_windows->activeWindowId() : 0;
    if (holder)
        connect(holder, &QObject::destroyed, loan, [this, loan] { holderGone(loan); });
    return queue(loan, std::move(started), std::move(abandoned));
}

void ClipboardLoans::leave(const QString& text, Placed placed, quint64 since)
{
    auto* loan = new ClipboardLoan(*this, ClipboardLoan::Kind::Leave, nullptr, false);
    loan->m_since = since ? since : mark();
    loan->m_offered = text; // written at its start, in place of a snapshot
    loan->m_placed = std::move(placed);
    // Behind a paste whose reader has not read yet its turn may be seconds away: the user hears
    // within a second where the text goes, and the words follow it once it is placed.
    if (loan->m_placed)
        QTimer::singleShot(Timings::current().leftTextToldMs, loan, [this, loan] { tellQueued(*loan); });
    queue(loan, {}, {});
}

void ClipboardLoans::tellQueued(ClipboardLoan& loan)
{
    if (!loan.m_placed || loan.m_over)
        return;
    qCInfo(lcText) << "a text left for the user still waits for its turn: told now";
    auto left = std::make_shared<LeftText>(m_clipboard, loan.m_offered);
    left->m_mark = mark();
    left->m_where = LeftText::Where::Queued;
    loan.m_queued = left;
    const auto placed = std::exchange(loan.m_placed, {});
    placed(left);
}

ClipboardLoan* ClipboardLoans::queue(ClipboardLoan* loan, Started started, Abandoned abandoned)
{
    if (m_current || !m_waiting.empty())
        qCInfo(lcText) << "the clipboard is borrowed: waiting for its turn";
    connect(loan, &ClipboardLoan::ended, this, [this, loan] { ended(loan); });
    connect(loan, &ClipboardLoan::awaitingChanged, this, &ClipboardLoans::updateWaiting);
    Waiting waiting{loan, std::move(started), std::move(abandoned), false, false, false, nullptr};
    if (loan->kind() == ClipboardLoan::Kind::Borrow) {
        // Bounded once, from the ask: it counts only once the loan waits behind an unread paste.
        // Deleted later: its own timeout may end the wait that owns it.
        waiting.bound = std::shared_ptr<QTimer>(new QTimer, [](QTimer* timer) {
            timer->stop();
            timer->deleteLater();
        });
        waiting.bound->setSingleShot(true);
        connect(waiting.bound.get(), &QTimer::timeout, this,
            [this, guard = QPointer<ClipboardLoan>(loan)] { waitBoundReached(guard); });
        waiting.bound->start(waitBoundMs());
    }
    m_waiting.push_back(std::move(waiting));
    updateWaiting();
    QTimer::singleShot(0, this, &ClipboardLoans::next);
    return loan;
}

void ClipboardLoans::cancel(ClipboardLoan* loan)
{
    if (loan)
        loan->end();
}

std::shared_ptr<void> ClipboardLoans::holdSelection(quint64 window, quint64 since)
{
    const quint64 id = ++m_holdIds;
    m_holds.push_back({id, window, since ? since : mark()});
    return releasedBy([id](ClipboardLoans& loans) { loans.releaseHold(id); });
}

void ClipboardLoans::releaseHold(quint64 id)
{
    std::erase_if(m_holds, [id](const SelectionHold& hold) { return hold.id == id; });
    // A turn held back by it may start now: from the event loop, as the paste that ended it is telling its own end.
    QTimer::singleShot(0, this, &ClipboardLoans::next);
}

bool ClipboardLoans::heldBack(const Waiting& waiting) const
{
    const ClipboardLoan* loan = waiting.loan;
    return loan && !loan->m_over && loan->m_keepsOnWrite
        && std::ranges::any_of(m_holds,
            [loan](const SelectionHold& hold) { return hold.window == loan->m_window && hold.since < loan->m_since; });
}

void ClipboardLoans::waitBoundReached(ClipboardLoan* loan)
{
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
        [loan](const Waiting& waiting) { return loan && waiting.loan == loan; });
    if (found == m_waiting.end())
        return;
    if (found->behindReader)
        abandon(loan, ClipboardLoan::WaitEnd::TimedOut);
    else if (heldBack(*found))
        abandon(loan, ClipboardLoan::WaitEnd::WorkAhead);
    else
        found->boundPassed = true; // should it come to wait behind an unread paste, it ends then
}

void ClipboardLoans::abandon(ClipboardLoan* loan, ClipboardLoan::WaitEnd why)
{
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(),
        [loan](const Waiting& waiting) { return waiting.loan == loan; });
    if (found == m_waiting.end() || !loan || loan->m_over)
        return;
    const Abandoned abandoned = std::move(found->abandoned);
    qCInfo(lcText) << "the wait for the clipboard was cancelled:" << why;
    loan->end();
    if (abandoned)
        abandoned(why);
}

std::optional<ClipboardLoan::WaitEnd> ClipboardLoans::movedSince(const ClipboardLoan& loan) const
{
    if (m_lastMove && m_lastMove->mark > loan.m_since && ends(*m_lastMove, loan))
        return m_lastMove->why;
    return std::nullopt;
}

void ClipboardLoans::endWaits(ClipboardLoan::WaitEnd why)
{
    // A move of the user's, for the work whose turn has come too: its paste key does not go out.
    m_lastMove = Move{mark(), why, 0};
    // Behind an unread paste or only waiting for its turn: nothing of ours goes out after Escape.
    QList<QPointer<ClipboardLoan>> behind;
    for (const Waiting& waiting : m_waiting) {
        if (waiting.isWork())
            behind << waiting.loan;
    }
    for (const QPointer<ClipboardLoan>& loan : behind)
        abandon(loan, why);
}

void ClipboardLoans::afterWorkAhead(QObject* context, std::function<void()> then)
{
    if (workSendingKeys())
        qCInfo(lcText) << "work of ours has not sent its keys yet: it goes first";
    m_afterWork.push_back({context, std::move(then)});
    QTimer::singleShot(0, this, &ClipboardLoans::runAfterWork);
}

bool ClipboardLoans::workSendingKeys() const
{
    // The one under way, unless it only waits for its paste's reader; and every one waiting for its turn.
    const bool current = m_current && !m_current->m_over && m_current->kind() == ClipboardLoan::Kind::Borrow
        && !m_current->isAwaitingReader();
    return current || std::ranges::any_of(m_waiting, &Waiting::isWork);
}

void ClipboardLoans::runAfterWork()
{
    if (m_afterWork.empty() || workSendingKeys())
        return;
    for (AfterWork& after : std::exchange(m_afterWork, {})) {
        if (after.context)
            after.then();
    }
}

bool ClipboardLoans::ends(const Move& move, const ClipboardLoan& loan)
{
    return move.why != ClipboardLoan::WaitEnd::WindowChanged || move.active != loan.m_window;
}

void ClipboardLoans::userMoved(WindowSystem::UserMove move)
{
    // Our own chords' keys and our own shortcuts never reach here: the watch tells only the user's keys.
    Move heard;
    if (move == WindowSystem::UserMove::PointerPressed)
        return; // a click alone changes nothing a paste of ours replaces
    if (move == WindowSystem::UserMove::ActiveWindowChanged) {
        // Our own windows (a notice, the ring, the picker) and a moment with no active window are no move of the
        // user's.
        const quint64 now = m_windows->activeWindowId();
        if (!now || (m_ownWindows && m_ownWindows->isOwn(now)))
            return;
        heard = Move{mark(), ClipboardLoan::WaitEnd::WindowChanged, now};
    } else {
        // Typed into a window of ours (the picker's search field), it reaches no application.
        if (m_ownWindows && m_ownWindows->isOwn(m_windows->activeWindowId()))
            return;
        heard = Move{mark(),
            move == WindowSystem::UserMove::EscapeTyped ? ClipboardLoan::WaitEnd::Escape
                                                        : ClipboardLoan::WaitEnd::KeyTyped,
            0};
    }
    m_lastMove = heard;
    // Every work waiting for its turn ends, behind an unread paste or not: nothing of ours goes
    // out after the user's move.
    QList<QPointer<ClipboardLoan>> ended;
    for (const Waiting& waiting : m_waiting) {
        if (waiting.isWork() && !waiting.ending && ends(heard, *waiting.loan))
            ended << waiting.loan;
    }
    for (const QPointer<ClipboardLoan>& loan : ended)
        abandon(loan, heard.why);
}

void ClipboardLoans::holderGone(ClipboardLoan* loan)
{
    if (!loan || loan->m_over)
        return;
    if (!loan->m_started) {
        cancel(loan);
        return;
    }
    // A paste whose reader has not read yet keeps its text: a late reader must never get the
    // user's old clipboard. Anything else we wrote goes back.
    if (loan->isAwaitingReader())
        loan->end();
    else
        loan->giveBack();
}

bool ClipboardLoans::readerUnread() const
{
    return (m_current && m_current->isAwaitingReader()) || m_unreadGuard.isActive();
}

void ClipboardLoans::guardUnread(int remainingMs)
{
    if (remainingMs <= 0)
        return;
    qCInfo(lcText) << "the user copied over a paste not read yet: the clipboard stays theirs until its deadline";
    if (remainingMs > m_unreadGuard.remainingTime())
        m_unreadGuard.start(remainingMs);
    updateWaiting();
}

bool ClipboardLoans::isWaitingForReader() const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(),
        [](const Waiting& waiting) { return waiting.behindReader && waiting.loan && !waiting.loan->m_over; });
}

void ClipboardLoans::updateWaiting()
{
    // A loan that once waited behind an unread paste stays said until its own turn: the pastes
    // ahead of it may take turns, the wait goes on without a gap.
    QList<QPair<QPointer<ClipboardLoan>, ClipboardLoan::WaitEnd>> endNow;
    if (readerUnread()) {
        for (Waiting& waiting : m_waiting) {
            // A turn held back waits for the paste to come, not for this reader (yet).
            if (waiting.behindReader || waiting.ending || !waiting.isWork() || heldBack(waiting))
                continue;
            // The user moved on since the key press this work began with, or its bound passed: it
            // ends at once, from the event loop (its holder may be asking for it right now), unsaid.
            if (const std::optional<ClipboardLoan::WaitEnd> moved = movedSince(*waiting.loan))
                endNow.append({waiting.loan, *moved});
            else if (waiting.boundPassed)
                endNow.append({waiting.loan, ClipboardLoan::WaitEnd::TimedOut});
            else
                waiting.behindReader = true;
            if (!endNow.isEmpty() && endNow.last().first == waiting.loan)
                waiting.ending = true;
        }
    }
    const bool waiting = isWaitingForReader();
    if (waiting != m_saidWaiting) {
        m_saidWaiting = waiting;
        if (waiting)
            qCInfo(lcText)
                << "waiting for the application to take the pasted text before the clipboard is borrowed again";
        updateWatch();
        emit waitingForReader(waiting);
    } else {
        updateWatch();
    }
    for (const auto& [loan, why] : endNow)
        QTimer::singleShot(0, this, [this, loan, why] { abandon(loan, why); });
    if (!m_afterWork.empty())
        QTimer::singleShot(0, this, &ClipboardLoans::runAfterWork);
}

void ClipboardLoans::updateWatch()
{
    // Heard from our key's press while its work is under way (hearMoves), so that its paste counts
    // every move since the press; from the moment a paste's reader is awaited, so that a key press
    // of ours that comes to wait behind it counts the user's moves since the press, not since its
    // wait began; while work waits for its turn; and while work of ours holds the turn: a paste's
    // key waits for its text's offer and its window.
    const bool waits = std::ranges::any_of(m_waiting, &Waiting::isWork);
    const bool working = m_current && m_current->kind() == ClipboardLoan::Kind::Borrow;
    // And while a turn is held back for a paste still to come: the user's move ends it at once.
    const bool held = std::ranges::any_of(m_waiting, [this](const Waiting& waiting) { return heldBack(waiting); });
    const bool want = m_hearing > 0 || readerUnread() || m_saidWaiting || waits || working || held;
    if (want) {
        m_watchEnding = false;
        if (!m_userMoves && m_windows)
            m_userMoves = m_windows->watchUserMoves([this](WindowSystem::UserMove move) { userMoved(move); });
        return;
    }
    if (!m_userMoves || m_watchEnding)
        return;
    // Let go from the event loop: work handing over to its next step (a capture's answer asking for
    // the fix's paste) keeps the one watch, whose start costs a round trip to the desktop.
    m_watchEnding = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_watchEnding)
            return;
        m_watchEnding = false;
        if (m_userMoves)
            m_userMoves.release()->deleteLater(); // it may be telling us of the move that ended the wait
    });
}

void ClipboardLoans::next()
{
    // An outside change still being read may be the user's copy, which a text left must not replace.
    // In the order asked, but past a turn held back for a paste still to come (holdSelection): that
    // paste among them.
    while (!m_current && !m_unreadGuard.isActive() && m_classifying == 0) {
        const auto first = std::ranges::find_if(m_waiting,
            [this](const Waiting& waiting) { return !heldBack(waiting); });
        if (first == m_waiting.end() || first->ending)
            break;
        // The user moved since the key press its work began with: it never starts.
        const QPointer<ClipboardLoan> front = first->loan;
        if (front && !front->m_over && front->kind() == ClipboardLoan::Kind::Borrow) {
            if (const std::optional<ClipboardLoan::WaitEnd> moved = movedSince(*front)) {
                abandon(front, *moved);
                continue;
            }
        }
        Waiting waiting = std::move(*first);
        m_waiting.erase(first);
        if (!waiting.loan || waiting.loan->m_over)
            continue;
        begin(waiting.loan, std::move(waiting.started));
    }
    updateWaiting();
}

void ClipboardLoans::begin(ClipboardLoan* loan, Started started)
{
    m_current = loan;
    loan->m_started = true;
    m_bound.start(boundMs());
    if (loan->kind() == ClipboardLoan::Kind::Leave) {
        placeLeft(loan, started);
        return;
    }
    const QPointer<ClipboardLoan> guard(loan);
    auto start = [guard, started = std::move(started)] {
        if (guard && !guard->m_over)
            started(*guard);
    };
    if (loan->m_keepsOnWrite)
        QTimer::singleShot(0, loan, start); // the user's clipboard untouched, not even read
    else
        loan->keepUsersContent(start);
}

void ClipboardLoans::placeLeft(ClipboardLoan* loan, const Started& started)
{
    // Told already while it waited: the same text, now placed.
    auto left = loan->m_queued ? loan->m_queued : std::make_shared<LeftText>(m_clipboard, loan->m_offered);
    if (!loan->m_queued)
        left->m_mark = mark();
    left->m_where = LeftText::Where::OnClipboard;
    if (m_lastCopyMark > loan->m_since) {
        // The user copied something after this text was asked for: their copy wins the clipboard.
        qCInfo(lcText) << "a text is left on the selection, the user's copy keeping the clipboard: length"
                       << loan->m_offered.size();
        writeSelection(loan->m_offered);
        placedOnSelection(left);
    } else {
        qCInfo(lcText) << "a text is left on the clipboard: length" << loan->m_offered.size();
        if (m_onClipboard && m_onClipboard->m_where == LeftText::Where::OnClipboard) {
            m_onClipboard->m_where = LeftText::Where::TakenOver;
            left->m_tookPlaceOfOurs = true;
        }
        write(loan->m_offered, [&] { m_clipboard.setText(loan->m_offered); });
        m_onClipboard = left;
    }
    const auto placed = std::move(loan->m_placed);
    if (started)
        started(*loan);
    loan->end();
    if (placed)
        placed(left);
}

LeftTextRef ClipboardLoans::keep(ClipboardLoan& loan)
{
    auto left = std::make_shared<LeftText>(m_clipboard, loan.m_offered);
    left->m_mark = mark();
    if (loan.m_offeredOnSelectionForUser) {
        placedOnSelection(left);
    } else if (loan.holdsOurWrite()) {
        // The user's now: written again without the mark that kept it out of a clipboard manager's history.
        write(loan.m_offered, [&] { m_clipboard.setText(loan.m_offered); });
        loan.m_ours = m_clipboard.changeCount();
        if (loan.m_lent) {
            loan.m_lent->m_where = LeftText::Where::TakenOver;
            loan.m_lent.reset();
            left->m_tookPlaceOfOurs = true;
        }
        m_onClipboard = left;
    } else {
        left->m_where = LeftText::Where::CopiedOver;
    }
    return left;
}

void ClipboardLoans::lend(ClipboardLoan& loan)
{
    // A text of ours left on the clipboard is the user's content to this loan: kept and given back.
    if (m_onClipboard && m_onClipboard->m_where == LeftText::Where::OnClipboard) {
        loan.m_lent = std::move(m_onClipboard);
        loan.m_lent->m_where = LeftText::Where::Lent;
    }
}

void ClipboardLoans::loanOver(ClipboardLoan& loan)
{
    if (!loan.m_lent)
        return;
    const std::shared_ptr<LeftText> lent = std::move(loan.m_lent);
    if (m_clipboard.changeCount() == m_ourCount && m_lastWritten == lent->text()) {
        lent->m_where = LeftText::Where::OnClipboard; // given back, or never written over
        m_onClipboard = lent;
    } else if (loan.holdsOurWrite()) {
        lent->m_where = LeftText::Where::TakenOver;
    } else {
        lent->m_where = LeftText::Where::CopiedOver;
    }
}

void ClipboardLoans::writeSelection(const QString& text)
{
    const std::shared_ptr<LeftText> on = m_onSelection.lock();
    const bool stillThere = on && on->m_where == LeftText::Where::OnSelection
        && m_clipboard.selectionChangeCount() == on->m_selectionCount;
    m_clipboard.setSelectionText(text);
    if (!on)
        return;
    // Lost to a selection since (maybe our own line key's), it is told by what holds PRIMARY now: ours.
    const bool lost = on->m_where == LeftText::Where::OnSelection && !stillThere;
    if (text == on->text() && (stillThere || lost || on->m_where == LeftText::Where::SelectionTakenOver)) {
        on->m_where = LeftText::Where::OnSelection; // put back (a terminal's paste gives PRIMARY back)
        on->m_selectionCount = m_clipboard.selectionChangeCount();
    } else if (stillThere || lost) {
        on->m_where = LeftText::Where::SelectionTakenOver;
    }
}

void ClipboardLoans::placedOnSelection(const std::shared_ptr<LeftText>& left)
{
    left->m_where = LeftText::Where::OnSelection;
    left->m_selectionCount = m_clipboard.selectionChangeCount();
    left->m_clipboardCount = m_clipboard.changeCount();
    m_onSelection = left;
}

void ClipboardLoans::write(const QString& text, const std::function<void()>& writeIt)
{
    m_writing = true;
    writeIt();
    m_writing = false;
    m_ourCount = m_clipboard.changeCount();
    m_lastWritten = text;
}

void ClipboardLoans::clipboardChanged()
{
    const quint64 count = m_clipboard.changeCount();
    if (m_writing || count == m_ourCount)
        return;
    if (m_current && m_current->m_expectsCopy && !m_current->m_ours && !m_current->m_copiedByUser) {
        if (!m_current->m_movedSinceCopy) {
            m_ourCount = count; // the capture's own copy chord
            return;
        }
        // After a key or a click of the user's the change may be their own copy: it stays theirs,
        // never taken for the selection nor given back over.
        qCInfo(lcText) << "the clipboard changed after the user's key or click during the copy chord: their copy stays";
        m_current->m_copiedByUser = true;
    }
    const quint64 when = mark();
    const bool ourTextAtStake = m_onClipboard || m_current
        || std::any_of(m_waiting.begin(), m_waiting.end(),
            [](const Waiting& waiting) { return waiting.loan && waiting.loan->kind() == ClipboardLoan::Kind::Leave; });
    if (!ourTextAtStake || m_lastWritten.isEmpty()) {
        outsideCopy(when);
        return;
    }
    // A clipboard manager takes our text over as soon as we write it: that is no copy of the user's.
    ++m_classifying;
    m_clipboard.readText([self = QPointer<ClipboardLoans>(this), count, when, ours = m_lastWritten](const QString& text,
                             ClipboardSnapshot::Loss loss) {
        if (!self)
            return;
        --self->m_classifying;
        if (loss == ClipboardSnapshot::Loss::None && text == ours) {
            if (self->m_clipboard.changeCount() == count)
                self->m_ourCount = count;
        } else {
            self->outsideCopy(when);
        }
        QTimer::singleShot(0, self, &ClipboardLoans::next);
    });
}

void ClipboardLoans::outsideCopy(quint64 mark)
{
    m_lastCopyMark = std::max(m_lastCopyMark, mark);
    if (m_onClipboard && m_onClipboard->m_where == LeftText::Where::OnClipboard) {
        qCInfo(lcText) << "the user copied over a text left on the clipboard";
        m_onClipboard->m_where = LeftText::Where::CopiedOver;
        m_onClipboard.reset();
    }
    // Lent to the loan under way, it would have come back only over our own write: the copy keeps
    // the clipboard.
    if (m_current && m_current->m_lent) {
        qCInfo(lcText) << "the user copied over a text left on the clipboard, lent to a paste or a capture";
        m_current->m_lent->m_where = LeftText::Where::CopiedOver;
        m_current->m_lent.reset();
    }
}

void ClipboardLoans::ended(ClipboardLoan* loan)
{
    loan->deleteLater();
    std::erase_if(m_waiting, [loan](const Waiting& waiting) { return waiting.loan == loan; });
    if (m_current != loan) {
        updateWaiting();
        return;
    }
    m_current = nullptr;
    m_bound.stop();
    updateWaiting();
    // The next loan starts from the event loop, after what this one wrote is in place.
    QTimer::singleShot(0, this, &ClipboardLoans::next);
}
