#include "ClipboardLoan.h"

#include "ClipboardService.h"
#include "Logging.h"
#include "OwnWindows.h"
#include "Timings.h"

#include <QLoggingCategory>

#include <algorithm>

ClipboardLoan::ClipboardLoan(ClipboardLoans& loans, QObject* holder, bool keepsSelection)
    : QObject(&loans)
    , m_loans(loans)
    , m_clipboard(loans.clipboard())
    , m_holder(holder)
    , m_keepsSelection(keepsSelection)
{
}

void ClipboardLoan::offer(const QString& text, bool onSelection)
{
    m_offered = text;
    m_clipboard.setText(text);
    m_ours = m_clipboard.changeCount();
    if (onSelection) {
        m_offeredOnSelection = true;
        m_clipboard.setSelectionText(text);
        m_selectionOurs = m_clipboard.selectionChangeCount();
    }
}

void ClipboardLoan::adoptChange() { m_ours = m_clipboard.changeCount(); }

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
    m_loans.updateWaiting();
    if (m_read) {
        QTimer::singleShot(0, this, [this] { finishRead(Read::Taken); });
        return;
    }
    QTimer::singleShot(deadlineMs, this, [this] { finishRead(Read::NotTaken); });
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
        self->m_clipboard.setSelectionText(self->m_offered);
        self->m_selectionOurs.reset(); // PRIMARY holds the text now, for the user: not given back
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
    m_loans.updateWaiting();
    done(read);
}

ClipboardSnapshot::Loss ClipboardLoan::giveBack()
{
    if (m_over)
        return ClipboardSnapshot::Loss::None;
    ClipboardSnapshot::Loss loss = ClipboardSnapshot::Loss::None;
    if (holdsOurWrite()) {
        m_clipboard.restore(m_saved);
        loss = m_saved.loss();
        qCInfo(lcText) << "clipboard given back," << m_saved.formats().size() << "formats"
                       << (m_saved.wasSecret()                            ? "(a secret, not kept: emptied)"
                                  : loss != ClipboardSnapshot::Loss::None ? "(not kept: emptied)"
                                                                          : "");
    } else if (m_ours) {
        qCInfo(lcText) << "the clipboard changed since we wrote it: it is not given back";
    }
    if (m_savedSelection && m_selectionOurs && m_clipboard.selectionChangeCount() == *m_selectionOurs)
        m_clipboard.setSelectionText(*m_savedSelection);
    end();
    return loss;
}

void ClipboardLoan::end()
{
    if (m_over)
        return;
    m_over = true;
    m_readDone = nullptr;
    disconnect(&m_clipboard, nullptr, this, nullptr);
    m_loans.ended(this);
}

ClipboardLoans::ClipboardLoans(ClipboardService& clipboard, const OwnWindows* ownWindows, QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_ownWindows(ownWindows)
{
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        qCWarning(lcText) << "a clipboard loan outlasted its deadlines: the next one goes";
        if (m_current)
            holderGone(m_current);
    });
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

ClipboardLoan* ClipboardLoans::borrow(QObject* holder, bool keepsSelection, Started started)
{
    auto* loan = new ClipboardLoan(*this, holder, keepsSelection);
    if (m_current || !m_waiting.empty())
        qCInfo(lcText) << "the clipboard is borrowed: waiting for its turn";
    m_waiting.push_back({loan, std::move(started)});
    if (holder)
        connect(holder, &QObject::destroyed, loan, [this, loan] { holderGone(loan); });
    updateWaiting();
    QTimer::singleShot(0, this, &ClipboardLoans::next);
    return loan;
}

void ClipboardLoans::leave(const QString& text)
{
    ClipboardLoan* loan = borrow(this, false, [](ClipboardLoan& started) { started.end(); });
    loan->m_offered = text; // written at its start, in place of a snapshot
}

void ClipboardLoans::cancel(ClipboardLoan* loan)
{
    if (!loan || loan->m_over)
        return;
    if (loan->m_started) {
        loan->end();
        return;
    }
    std::erase_if(m_waiting, [loan](const Waiting& waiting) { return waiting.loan == loan; });
    loan->m_over = true;
    loan->deleteLater();
    updateWaiting();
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

bool ClipboardLoans::isWaitingForReader() const
{
    return m_current && m_current->isAwaitingReader() && !m_waiting.empty();
}

void ClipboardLoans::updateWaiting()
{
    const bool waiting = isWaitingForReader();
    if (waiting == m_saidWaiting)
        return;
    m_saidWaiting = waiting;
    if (waiting)
        qCInfo(lcText) << "waiting for the application to take the pasted text before the clipboard is borrowed again";
    emit waitingForReader(waiting);
}

void ClipboardLoans::next()
{
    while (!m_current && !m_waiting.empty()) {
        Waiting waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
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
    if (loan->m_holder == this) { // leave(): our text for the user, nothing kept
        m_clipboard.setText(loan->m_offered);
        started(*loan);
        return;
    }
    // The user's content is kept first; an owner that does not hand it over in time costs the
    // clipboard (its loss says why), not the loan.
    const QPointer<ClipboardLoan> guard(loan);
    auto keepSelectionThenStart = [this, guard, started = std::move(started)](const ClipboardSnapshot& saved) {
        if (!guard || guard->m_over)
            return;
        guard->m_saved = saved;
        if (!guard->m_keepsSelection) {
            started(*guard);
            return;
        }
        m_clipboard.readSelectionText([guard, started](const QString& text) {
            if (!guard || guard->m_over)
                return;
            guard->m_savedSelection = text;
            started(*guard);
        });
    };
    m_clipboard.snapshot(keepSelectionThenStart);
}

void ClipboardLoans::ended(ClipboardLoan* loan)
{
    loan->deleteLater();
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
