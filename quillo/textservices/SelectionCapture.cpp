#include "SelectionCapture.h"

#include "AccessibilityService.h"
#include "ClipboardNotices.h"
#include "ClipboardLoan.h"
#include "ClipboardService.h"
#include "KeySynthesizer.h"
#include "Timings.h"
#include "WindowReturn.h"
#include "OwnWindows.h"
#include "Permissions.h"
#include "Platform.h"
#include "Logging.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// A selection made only of object replacement characters (and blanks) holds no text of its own.
bool isObjectsOnly(const QString& text)
{
    constexpr QChar kObject(0xfffc);
    return text.contains(kObject) && QString(text).remove(kObject).trimmed().isEmpty();
}

// A wait behind an unread paste that ended before the capture's turn: nothing was read, and why.
void markWaitEnded(CapturedSelection& result, ClipboardLoan::WaitEnd why)
{
    result.abandoned = true;
    result.windowLeft = why == ClipboardLoan::WaitEnd::WindowChanged;
    result.waitTimedOut = why == ClipboardLoan::WaitEnd::TimedOut;
    result.keyTyped = why == ClipboardLoan::WaitEnd::KeyTyped;
    result.workAhead = why == ClipboardLoan::WaitEnd::WorkAhead;
}

// Over the cap, one character more than it: the length alone tells every holder of the text that
// it is not the whole selection.
QString cap(const QString& text, bool* truncated)
{
    if (text.size() <= AccessibilityService::maxSelectionChars)
        return text;
    *truncated = true;
    return text.left(AccessibilityService::maxSelectionChars + 1);
}
} // namespace

// One capture, from the active window to its answer. Lives until its answer is given; used as
// the context object of its timers and connections, so nothing of it outlives it.
class SelectionCapture::Run : public QObject {
public:
    Run(SelectionCapture& owner, Request request)
        : m_owner(owner)
        , m_platform(owner.m_platform)
        , m_stages(owner.m_stages)
        , m_window(request.window)
        , m_done(std::move(request.done))
        , m_since(request.since)
        , m_loan(request.loan)
        , m_line(std::move(request.line))
        , m_id(request.id)
    {
    }

    void start()
    {
        // The window active when the capture was asked for: a key press's own window.
        const std::optional<WindowInfo> window = m_window;
        if (!window) {
            qCInfo(lcText) << "no active window to read a selection from";
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        }
        m_result.window = *window;
        m_result.terminal = window->isTerminal;
        if (!(m_stages & AccessibilityStage)) {
            primarySelection();
            return;
        }
        qCInfo(lcText).noquote() << "Attempting to get text from app:"
                                 << (window->appName.isEmpty() ? QStringLiteral("Unknown") : window->appName);
        if (!m_platform.permissions->isAccessibilityTrusted()) {
            qCInfo(lcText) << "⚠️ Accessibility permissions not granted";
            m_permissionNeeded = true;
            primarySelection();
            return;
        }
        // Platform answers may outlive this run (the capture can be destroyed meanwhile): guard them.
        m_platform.accessibility->selectedText(window->pid,
            [self = QPointer<Run>(this)](const AccessibilityService::Selection& selection) {
            if (self)
                self->accessibilityAnswered(selection);
        });
    }

private:
    using Status = AccessibilityService::Selection::Status;

    void accessibilityAnswered(const AccessibilityService::Selection& selection)
    {
        m_result.terminal = m_result.terminal || selection.terminal;
        m_result.window.isTerminal = m_result.terminal;   // where the answer goes must know it too
        m_result.window.takesNoText = selection.readOnly; // nothing is pasted there, selected or not
        switch (selection.status) {
        case Status::Selected:
            if (isObjectsOnly(selection.text)) {
                // Embedded objects (a web page's images, frames) stand for text accessibility does
                // not give: the selection is read another way.
                qCInfo(lcText) << "the accessible selection holds only embedded objects";
                primarySelection();
                return;
            }
            if (!selection.text.trimmed().isEmpty()) {
                // Untrimmed: the blanks around the selection go back around its rewrite, and a
                // cut selection keeps the length that shows the cut.
                qCInfo(lcText) << "✅ Got text directly from selected text";
                qCInfo(lcText) << "Accessibility text: length" << selection.text.size();
                m_result.truncated = selection.truncated;
                finish(selection.text, CapturedSelection::Source::Accessibility);
                return;
            }
            copyChord(); // blanks only: the copy brings them back exactly
            return;
        case Status::Password:
            qCInfo(lcText) << "the focused element is a password field: not read";
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        case Status::Empty:
            // PRIMARY may still hold an older selection of the same application: skip it.
            m_result.selectionEmpty = true;
            copyChord();
            return;
        case Status::NotAnswering:
            // Reading PRIMARY from an application that does not answer would block us.
            qCInfo(lcText) << "the application did not answer the accessibility request in time";
            copyChord();
            return;
        case Status::NoTextFocus:
        case Status::NotRegistered:
        case Status::Unavailable:
            primarySelection();
            return;
        }
    }

    void primarySelection()
    {
        if (!(m_stages & PrimaryStage) || !m_platform.clipboard->selectionOwnedByClientOf(m_result.window.id)) {
            copyChord();
            return;
        }
        // Asked, not waited for: an owner that does not answer gives no text at the read's deadline.
        m_platform.clipboard->readSelectionText([self = QPointer<Run>(this)](const QString& text) {
            if (self)
                self->primaryRead(text);
        });
    }

    void primaryRead(const QString& text)
    {
        if (m_answered)
            return;
        if (text.isEmpty()) {
            copyChord();
            return;
        }
        qCInfo(lcText) << "✅ Got text through the primary selection";
        finish(cap(text, &m_result.truncated), CapturedSelection::Source::PrimarySelection);
    }

    bool stopped() const { return m_id && m_owner.m_stoppedSelections.contains(m_id); }

    void copyChord()
    {
        if (stopped()) {
            qCInfo(lcText) << "Escape came before the copy chord: nothing is sent";
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        }
        if (!(m_stages & CopyChordStage)) {
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        }
        if (m_result.terminal) {
            // Ctrl+Shift+C is ^C in xterm: it would interrupt the program, not copy. A terminal's
            // selection is its PRIMARY, read above when the terminal owns it.
            qCInfo(lcText) << "no copy chord for a terminal";
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        }
        if (m_loan && !m_loan->isOver()) {
            // A line's capture holds its turn since before its selection; the user's clipboard is
            // kept only now that a copy goes out.
            m_loan->keepUsersContent([self = QPointer<Run>(this)] {
                if (self)
                    self->clipboardBorrowed();
            });
            return;
        }
        // The user's clipboard is borrowed in our turn: a paste's give-back would otherwise look
        // like the copy, and our copy would reach a paste's late reader. While a paste's reader has
        // not read yet the capture waits; the loans say so, and end the wait when the user moves on.
        m_loan = m_owner.m_loans.borrow(
            this, false,
            [self = QPointer<Run>(this)](ClipboardLoan&) {
            if (self)
                self->clipboardBorrowed();
            },
            [self = QPointer<Run>(this)](ClipboardLoan::WaitEnd why) {
            if (self)
                self->waitEnded(why);
        },
        m_since, m_result.window.id);
    }

    // The wait behind an unread paste ended before the copy's turn: nothing is read or sent. The
    // user who pressed Escape or typed knows why; a window left and a wait given up are told.
    void waitEnded(ClipboardLoan::WaitEnd why)
    {
        markWaitEnded(m_result, why);
        finish(std::nullopt, CapturedSelection::Source::None);
    }

    void clipboardBorrowed()
    {
        if (m_answered)
            return;
        if (stopped()) {
            qCInfo(lcText) << "Escape came before the copy chord: nothing is sent";
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        }
        const ClipboardSnapshot& saved = m_loan->saved();
        if (saved.ownerDidNotAnswer())
            qCInfo(lcText) << "the clipboard's owner did not hand its content over in time: not saved";
        ClipboardService& clipboard = *m_platform.clipboard;
        m_baseline = clipboard.changeCount();
        // Watch before the chord goes out: the change can arrive before the chord's own answer.
        connect(&clipboard, &ClipboardService::changed, this, &Run::clipboardChanged);
        m_loan->expectCopy();
        // The copy goes only to the window the capture is for: the user may have moved on while
        // the capture waited, and a copy there would bring another window's text.
        m_platform.keys->sendChord(KeySynthesizer::Chord::Copy, m_result.terminal, m_result.window.id,
            [this, self = QPointer<Run>(this)](KeySynthesizer::Result result) {
            if (!self || m_answered)
                return;
            if (result == KeySynthesizer::Result::TargetLeft) {
                qCInfo(lcText) << "the window changed before the copy chord: nothing is copied";
                m_result.abandoned = true;
                m_result.windowLeft = true;
                finish(std::nullopt, CapturedSelection::Source::None);
                return;
            }
            if (result != KeySynthesizer::Result::Posted) {
                qCWarning(lcText) << "the copy chord could not be sent";
                finish(std::nullopt, CapturedSelection::Source::None);
                return;
            }
            QTimer::singleShot(Timings::current().copyChordDeadlineMs, this, [this] {
                if (m_answered || m_reading)
                    return;
                qCInfo(lcText) << "the clipboard did not change after the copy chord";
                finish(std::nullopt, CapturedSelection::Source::None);
            });
        });
    }

    void clipboardChanged()
    {
        ClipboardService& clipboard = *m_platform.clipboard;
        if (m_answered || clipboard.changeCount() <= m_baseline)
            return;
        disconnect(&clipboard, nullptr, this, nullptr);
        if (m_loan && m_loan->copiedByUser()) {
            // Taken as it may be: the user's copy, which stays. Nothing is read or given back over it.
            m_result.copiedByUser = true;
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        }
        if (m_loan)
            m_loan->adoptChange();
        // The application that copied owns the clipboard now: asked, not waited for (a stopped
        // one would freeze us), and followed while a big selection comes over.
        m_reading = true;
        clipboard.readText([self = QPointer<Run>(this)](const QString& text, ClipboardSnapshot::Loss loss) {
            if (self)
                self->copyRead(text, loss);
        });
    }

    void copyRead(const QString& text, ClipboardSnapshot::Loss loss)
    {
        if (m_answered)
            return;
        if (m_line && loss == ClipboardSnapshot::Loss::None && !text.isEmpty()) {
            // The line is read: unselected before its turn ends with the give-back, so that our picker
            // waiting for our keys does not take the window before this one went out.
            m_line->text = text;
            m_owner.lineRead(m_line, nullptr);
        }
        // Give the user's clipboard back, unless it changed once more since the copy: an empty
        // one empty, and one not kept (too large, a secret) empty too rather than holding the selection.
        if (m_loan) {
            m_result.clipboardLoss = m_loan->giveBack();
            m_result.clipboardNotKept = m_result.clipboardLoss != ClipboardSnapshot::Loss::None;
        }
        if (loss != ClipboardSnapshot::Loss::None) {
            qCInfo(lcText) << "the application did not hand the copied text over";
            m_result.copyLoss = loss;
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        }
        qCInfo(lcText) << "currentSelection: length" << text.size();
        if (text.isEmpty()) {
            finish(std::nullopt, CapturedSelection::Source::None);
            return;
        }
        qCInfo(lcText) << "✅ Got text through clipboard";
        finish(cap(text, &m_result.truncated), CapturedSelection::Source::CopyChord);
    }

    void finish(const std::optional<QString>& text, CapturedSelection::Source source)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_result.text = text;
        m_result.source = text ? source : CapturedSelection::Source::None;
        if (m_line) {
            // A key of the user's while the line was read may have replaced it: nothing is fixed.
            m_result.lineSelection = m_line->id;
            m_result.keyTyped = m_result.keyTyped || (m_line->typed && !m_line->stopped);
            m_result.abandoned = m_result.abandoned || m_line->stopped || m_line->typed;
            m_line->answered = true;
            m_line->text = text;
            m_line->source = m_result.source;
            // Unselected still in the line's turn, which ends once that key went out: nothing queued after
            // it lands on the selection, and our picker does not take the window before it.
            m_owner.lineRead(m_line, m_loan);
        } else {
            m_owner.m_loans.cancel(m_loan); // a loan not given back above ends as it is
        }
        if (stopped()) {
            m_result.abandoned = true;
            m_owner.m_stoppedSelections.removeAll(m_id);
        }
        if (!text)
            qCInfo(lcText) << "❌ Failed to get selected text";
        const bool callerWords = m_id && m_owner.m_callerWords.removeAll(m_id) > 0;
        m_owner.finished(this, m_result, m_permissionNeeded, std::move(m_done), callerWords);
    }

    SelectionCapture& m_owner;
    Platform& m_platform;
    const int m_stages;
    const std::optional<WindowInfo> m_window;
    Done m_done;
    const quint64 m_since;
    CapturedSelection m_result;
    QPointer<ClipboardLoan> m_loan;
    const std::shared_ptr<Line> m_line;
    const quint64 m_id;
    quint64 m_baseline = 0;
    bool m_permissionNeeded = false;
    bool m_reading = false; // the copy changed the clipboard: its text is being read
    bool m_answered = false;
};

SelectionCapture::SelectionCapture(Platform& platform, ClipboardLoans& loans, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_loans(loans)
{
}

SelectionCapture::~SelectionCapture() = default;

quint64 SelectionCapture::getSelectedText(Done done, quint64 since)
{
    const quint64 id = ++m_selectionIds;
    read({m_platform.windows->activeWindow(), stamped(std::move(done), since), since, nullptr, nullptr, id});
    return id;
}

void SelectionCapture::wordsItsEnd(quint64 capture)
{
    if (capture && !m_callerWords.contains(capture))
        m_callerWords << capture;
}

void SelectionCapture::stopSelection(quint64 capture)
{
    if (capture && !m_stoppedSelections.contains(capture))
        m_stoppedSelections << capture;
}

void SelectionCapture::read(Request request)
{
    if (request.window && !request.window->isValid())
        request.window.reset();
    // Captures run side by side: only their copy chords need the clipboard, and the loans take
    // them in turn.
    auto* run = new Run(*this, std::move(request));
    run->setParent(this);
    ++m_runs;
    QTimer::singleShot(0, run, [run] { run->start(); });
}

SelectionCapture::Done SelectionCapture::stamped(Done done, quint64 since)
{
    return [done = std::move(done), since = since ? since : m_loans.mark()](CapturedSelection answer) {
        answer.since = since;
        done(answer);
    };
}

void SelectionCapture::getCurrentLine(Done done, quint64 since)
{
    done = stamped(std::move(done), since);
    const WindowInfo window = m_platform.windows->activeWindow().value_or(WindowInfo());
    if (window.isTerminal) {
        refuseTerminalLine(window, std::move(done));
        return;
    }
    if (!(m_stages & AccessibilityStage) || !window.isValid() || !m_platform.permissions->isAccessibilityTrusted()) {
        selectLine(window, std::move(done), since);
        return;
    }
    // Some terminals are told apart only by their focused element's role: that is asked before
    // Shift+Home goes out, which such a terminal would hand to its program.
    m_platform.accessibility->selectedText(window.pid,
        [this, self = QPointer<SelectionCapture>(this), window, since, done = std::move(done)](
            const AccessibilityService::Selection& focused) mutable {
        if (!self)
            return;
        if (focused.terminal) {
            WindowInfo terminal = window;
            terminal.isTerminal = true;
            refuseTerminalLine(terminal, std::move(done));
            return;
        }
        selectLine(window, std::move(done), since);
    });
}

void SelectionCapture::refuseTerminalLine(const WindowInfo& window, Done done)
{
    // A terminal cannot select its line by keys, and its PRIMARY holds whatever was selected
    // earlier: nothing is selected, read or sent.
    qCInfo(lcText) << "no line selection in a terminal";
    CapturedSelection line;
    line.window = window;
    line.terminal = true;
    QTimer::singleShot(0, this, [line, done = std::move(done)] { done(line); });
}

void SelectionCapture::selectLine(const WindowInfo& window, Done done, quint64 since)
{
    auto line = std::make_shared<Line>();
    line->id = ++m_lineIds;
    line->window = window;
    // After a key of the user's, none of ours goes to the window: it may have replaced a selection.
    // After the user went to another window of theirs, none either, even once they are back. A key
    // typed into our own panel (the picker's search field) reaches no application, and our panel
    // taking the focus is no move of the user's.
    line->userKeys = m_platform.windows->watchUserMoves(
        [this, guard = std::weak_ptr<Line>(line)](WindowSystem::UserMove move) {
        const auto heard = guard.lock();
        const quint64 active = m_platform.windows->activeWindowId();
        const OwnWindows* own = m_loans.ownWindows();
        if (!heard || (own && own->isOwn(active)))
            return;
        if (move == WindowSystem::UserMove::PointerPressed) {
            // A click in the line's window moves its caret (or selects): our keys must not select
            // there again. Elsewhere a click changes nothing there: the window it leads to is heard.
            if (!heard->sent || !heard->window.id || active != heard->window.id)
                return;
            // One outside it (a notice of ours, the tray, the desktop) leaves its caret where it was.
            const std::optional<QPoint> at = m_platform.windows->pointerPosition();
            if (at && heard->window.frame.isValid() && !heard->window.frame.contains(*at))
                return;
            heard->clicked = true;
        } else if (move == WindowSystem::UserMove::ActiveWindowChanged) {
            if (!active || !heard->window.id || active == heard->window.id)
                return;
            heard->left = true;
        } else {
            heard->typed = true;
        }
        // The fix's request and paste are on their way: told from the event loop, as the work's end
        // may take this watch down.
        if (heard->answered && !std::exchange(heard->movedOnTold, true))
            QTimer::singleShot(0, this, [this, id = heard->id, move] { emit lineMovedOn(id, move); });
    });
    m_lines.push_back(line);
    // Nothing goes to the window before this capture has the clipboard's turn: a paste queued
    // before it would replace the selection, and a wait the user ends sends nothing at all. The
    // user's clipboard is kept only if the line is read by the copy chord.
    auto answer = std::make_shared<Done>(std::move(done));
    m_loans.takeTurn(
        this, [this, line, since, answer](ClipboardLoan& loan) { lineTurn(line, loan, since, std::move(*answer)); },
        [this, line, answer](ClipboardLoan::WaitEnd why) {
        CapturedSelection abandoned;
        abandoned.window = line->window;
        markWaitEnded(abandoned, why);
        answerLine(line, abandoned, std::move(*answer));
        },
        since, window.id);
}

void SelectionCapture::lineTurn(const std::shared_ptr<Line>& line, ClipboardLoan& loan, quint64 since, Done done)
{
    // A panel of ours that opened while the line waited for its turn (the picker) does not make it
    // fail: it waits for the line's window to be active again.
    QPointer<ClipboardLoan> turn(&loan);
    awaitOwnWindowsGone(this, *m_platform.windows, m_loans.ownWindows(), line->window.id, ClipboardLoans::waitBoundMs(),
        [this, line, turn, since, done = std::move(done)](bool) mutable {
        if (turn && !turn->isOver()) {
            selectLineNow(line, *turn, since, std::move(done));
            return;
        }
        CapturedSelection none;
        none.window = line->window;
        answerLine(line, none, std::move(done));
    });
}

void SelectionCapture::selectLineNow(const std::shared_ptr<Line>& line, ClipboardLoan& loan, quint64 since, Done done)
{
    QPointer<ClipboardLoan> turn(&loan);
    if (line->left && !line->stopped && !line->typed) {
        m_loans.cancel(turn);
        answerWindowLeft(line->window, std::move(done), line->id);
        return;
    }
    if (line->stopped || line->typed) {
        qCInfo(lcText) << "the user moved on before the line was selected: nothing is sent";
        m_loans.cancel(turn);
        CapturedSelection abandoned;
        abandoned.window = line->window;
        abandoned.abandoned = true;
        abandoned.keyTyped = line->typed && !line->stopped;
        answerLine(line, abandoned, std::move(done));
        return;
    }
    // The key's window was recorded at the key press: every chord of the key goes there or nowhere.
    m_platform.keys->sendChord(KeySynthesizer::Chord::SelectToLineStart, false, line->window.id,
        [this, self = QPointer<SelectionCapture>(this), line, turn, since, done = std::move(done)](
            KeySynthesizer::Result result) mutable {
        if (!self)
            return;
        if (result != KeySynthesizer::Result::Posted) {
            m_loans.cancel(turn);
            CapturedSelection none;
            none.window = line->window;
            if (result == KeySynthesizer::Result::TargetLeft) {
                answerWindowLeft(line->window, std::move(done), line->id);
                return;
            }
            answerLine(line, none, std::move(done));
            return;
        }
        line->sent = line->selected = true;
        // Give the application a moment to extend its selection before it is read.
        QTimer::singleShot(Timings::current().lineSelectSettleMs, this,
            [this, line, turn, since, done = std::move(done)]() mutable {
            read({line->window, std::move(done), since, turn, line});
        });
    });
}

void SelectionCapture::answerLine(const std::shared_ptr<Line>& line, CapturedSelection answer, Done done)
{
    answer.lineSelection = line->id;
    QTimer::singleShot(0, this, [answer, done = std::move(done)] { done(answer); });
}

void SelectionCapture::lineRead(const std::shared_ptr<Line>& line, QPointer<ClipboardLoan> turn)
{
    // Only a selection known to hold text is undone: at the start of a line Shift+Home selected
    // nothing, and Right would move the caret.
    if (!line->selected || !line->text || line->text->isEmpty()) {
        m_loans.cancel(turn);
        return;
    }
    unselect(line, "the line was read: it is unselected while its fix is asked for", turn);
}

void SelectionCapture::unselect(const std::shared_ptr<Line>& line, const char* why, QPointer<ClipboardLoan> turn)
{
    // In the line's window now: at once, before anything queued after this. A panel of ours that
    // has the window (the picker, closing at Escape) does not keep the selection: the key waits for
    // the line's window to be active again.
    if (m_platform.windows->activeWindowId() == line->window.id) {
        sendUnselect(line, why, turn, true);
        return;
    }
    m_loans.cancel(turn);
    awaitOwnWindowsGone(this, *m_platform.windows, m_loans.ownWindows(), line->window.id, ClipboardLoans::waitBoundMs(),
        [this, line, why](bool back) {
        if (back)
            sendUnselect(line, why, nullptr, false);
    });
}

void SelectionCapture::sendUnselect(const std::shared_ptr<Line>& line, const char* why, QPointer<ClipboardLoan> turn,
    bool mayWait)
{
    // A key of the user's replaced the selection, a click dropped it, or they see it in another
    // window of theirs: Right would only move their caret.
    if (!line->selected || line->typed || line->clicked || line->left) {
        m_loans.cancel(turn);
        return;
    }
    qCInfo(lcText) << why;
    line->selected = false; // once: another unselect waiting for the window sends nothing
    m_platform.keys->sendChord(KeySynthesizer::Chord::Unselect, false, line->window.id,
        [this, self = QPointer<SelectionCapture>(this), line, why, turn, mayWait](KeySynthesizer::Result result) {
        if (!self)
            return;
        m_loans.cancel(turn); // the key went out: work waiting for ours may go on
        if (result == KeySynthesizer::Result::Posted)
            return;
        line->selected = true;
        // A panel of ours took the window meanwhile (the picker): the key waits for the line's window.
        if (result == KeySynthesizer::Result::TargetLeft && mayWait)
            unselect(line, why);
    });
}

SelectionCapture::LineAgain SelectionCapture::moveIn(const Line& line)
{
    if (line.stopped)
        return LineAgain::Escaped;
    if (line.typed)
        return LineAgain::KeyTyped;
    if (line.clicked)
        return LineAgain::Clicked;
    if (line.left)
        return LineAgain::Left;
    return LineAgain::Selected;
}

void SelectionCapture::selectLineAgain(quint64 lineSelection, std::function<void(LineAgain)> done)
{
    const auto found = std::find_if(m_lines.begin(), m_lines.end(),
        [&](const std::shared_ptr<Line>& ours) { return lineSelection && ours->id == lineSelection; });
    if (found == m_lines.end() || !(*found)->text) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(LineAgain::Changed); });
        return;
    }
    selectAgainNow(*found, true, std::move(done));
}

void SelectionCapture::selectAgainNow(const std::shared_ptr<Line>& line, bool mayWait,
    std::function<void(LineAgain)> done)
{
    if (const LineAgain moved = moveIn(*line); moved != LineAgain::Selected) {
        qCInfo(lcText) << "the user moved since the line key: its line is not selected again";
        QTimer::singleShot(0, this, [done = std::move(done), moved] { done(moved); });
        return;
    }
    m_platform.keys->sendChord(KeySynthesizer::Chord::SelectToLineStart, false, line->window.id,
        [this, self = QPointer<SelectionCapture>(this), line, mayWait, done = std::move(done)](
            KeySynthesizer::Result result) mutable {
        if (!self)
            return;
        if (result == KeySynthesizer::Result::TargetLeft && mayWait) {
            // A panel of ours that opened meanwhile (the picker) does not make the paste fail: it
            // waits for the line's window to be active again.
            awaitOwnWindowsGone(this, *m_platform.windows, m_loans.ownWindows(), line->window.id,
                ClipboardLoans::waitBoundMs(), [this, line, done = std::move(done)](bool back) mutable {
                    if (!back) {
                        const LineAgain moved = moveIn(*line);
                        done(moved == LineAgain::Selected ? LineAgain::Left : moved);
                        return;
                    }
                    selectAgainNow(line, false, std::move(done));
                });
            return;
        }
        if (result != KeySynthesizer::Result::Posted) {
            done(result == KeySynthesizer::Result::TargetLeft ? LineAgain::Left : LineAgain::KeysUnavailable);
            return;
        }
        line->sent = line->selected = true;
        QTimer::singleShot(Timings::current().lineSelectSettleMs, this,
            [this, line, done = std::move(done)]() mutable { checkSelectedAgain(line, std::move(done)); });
    });
}

void SelectionCapture::checkSelectedAgain(const std::shared_ptr<Line>& line, std::function<void(LineAgain)> done)
{
    // nullopt: no check could be made; the line goes as it is, the user having made no move.
    auto compare = [this, line, done = std::move(done)](const std::optional<QString>& now) {
        if (const LineAgain moved = moveIn(*line); moved != LineAgain::Selected) {
            done(moved); // their key replaced it, or their click dropped it: nothing more of ours goes there
            return;
        }
        if (!now || *now == *line->text) {
            done(LineAgain::Selected);
            return;
        }
        qCInfo(lcText) << "the line changed since it was read: its fix is not pasted over it";
        if (now->isEmpty())
            line->selected = false; // Right would move the caret
        else
            unselect(line, "the line selected again is not the one read: it is unselected");
        done(LineAgain::Changed);
    };
    const auto answer = [self = QPointer<SelectionCapture>(this), compare = std::move(compare)](
                            const std::optional<QString>& now) {
        if (self)
            compare(now);
    };
    const bool byAccessibility = line->source == CapturedSelection::Source::Accessibility
        && m_platform.permissions->isAccessibilityTrusted();
    const bool byPrimary = line->source == CapturedSelection::Source::PrimarySelection
        && m_platform.clipboard->selectionOwnedByClientOf(line->window.id);
    if (byAccessibility) {
        m_platform.accessibility->selectedText(line->window.pid,
            [answer](const AccessibilityService::Selection& selection) {
            using Status = AccessibilityService::Selection::Status;
            answer(selection.status == Status::Selected ? std::optional(selection.text)
                    : selection.status == Status::Empty ? std::optional(QString())
                                                        : std::nullopt);
        });
    } else if (byPrimary) {
        m_platform.clipboard->readSelectionText([answer](const QString& text) { answer(text); });
    } else {
        QTimer::singleShot(0, this, [answer] { answer(std::nullopt); });
    }
}

void SelectionCapture::endLine(const CapturedSelection& line, bool pasted)
{
    const auto found = std::find_if(m_lines.begin(), m_lines.end(),
        [&](const std::shared_ptr<Line>& ours) { return line.lineSelection && ours->id == line.lineSelection; });
    if (found == m_lines.end())
        return;
    const std::shared_ptr<Line> ended = *found;
    m_lines.erase(found);
    // Read, the line was unselected at once: only a selection made again for a paste that did not go
    // out is left to undo, and only one known to hold text.
    if (pasted || !ended->selected || !line.text || line.text->isEmpty())
        return;
    // A later line key in the window selected the line again (our Shift+Home extends a selection):
    // its fix goes over that selection, or its own end undoes it.
    if (std::any_of(m_lines.begin(), m_lines.end(), [&](const std::shared_ptr<Line>& later) {
            return later->id > ended->id && later->window.id == ended->window.id && later->selected;
        })) {
        qCInfo(lcText) << "a later line key selected the line again: its selection is left to that one";
        return;
    }
    unselect(ended, "the line's fix was not pasted: its selection is undone");
}

void SelectionCapture::stopLines()
{
    for (const std::shared_ptr<Line>& line : m_lines)
        line->stopped = true;
}

void SelectionCapture::answerWindowLeft(const WindowInfo& window, Done done, quint64 lineSelection)
{
    qCInfo(lcText) << "the window changed before the line could be selected: nothing is sent";
    CapturedSelection line;
    line.window = window;
    line.lineSelection = lineSelection;
    line.abandoned = true;
    line.windowLeft = true;
    QTimer::singleShot(0, this, [this, line, done = std::move(done)] {
        done(line);
        emit notice(ClipboardNotices::windowLeft());
    });
}

void SelectionCapture::finished(Run* run, const CapturedSelection& result, bool permissionNeeded, Done done,
    bool callerWords)
{
    run->deleteLater();
    --m_runs;
    done(result);
    if (callerWords) {
        // The caller has more to say of it, in the same notice.
    } else if (result.windowLeft) {
        emit notice(ClipboardNotices::windowLeft());
    } else if (result.waitTimedOut) {
        emit notice(ClipboardNotices::waitTimedOut());
    }
    if (permissionNeeded && result.text)
        emit selectionReadWithoutAccessibility();
    else if (permissionNeeded)
        emit accessibilityPermissionNeeded();
    // One notice: an emptied clipboard shows nowhere else, a failed read shows in what follows.
    if (result.clipboardNotKept)
        emit notice(ClipboardNotices::notKept(result.clipboardLoss));
    else if (result.copyLoss != ClipboardSnapshot::Loss::None)
        emit notice(ClipboardNotices::copyNotRead(result.copyLoss));
}
