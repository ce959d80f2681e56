#include "TextPaster.h"

#include "AccessibilityService.h"
#include "ClipboardNotices.h"
#include "ClipboardService.h"
#include "KeySynthesizer.h"
#include "OwnWindows.h"
#include "Permissions.h"
#include "SelectionCapture.h"
#include "Timings.h"
#include "WindowReturn.h"
#include "Platform.h"
#include "Logging.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

TextPaster::TextPaster(Platform& platform, SelectionCapture& capture, ClipboardLoans& loans,
    const OwnWindows* ownWindows, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_capture(capture)
    , m_loans(loans)
    , m_ownWindows(ownWindows)
{
}

QString TextPaster::framedText(QString text, const QString& selection)
{
    if (!selection.trimmed().isEmpty())
        return inPlaceOf(text, selection);
    while (text.endsWith(QLatin1String("\n\n")))
        text.chop(1);
    return text;
}

void TextPaster::pasteText(const QString& text, const WindowInfo& target, Done done)
{
    paste(text, std::nullopt, target, std::move(done));
}

void TextPaster::pasteText(const QString& text, const QString& selection, const WindowInfo& target, Done done)
{
    paste(text, selection, target, std::move(done));
}

void TextPaster::pasteBack(const QString& text, const QString& selection, const WindowInfo& source, Done done,
    quint64 since)
{
    pasteOverLine(text, selection, source, 0, std::move(done), since);
}

void TextPaster::pasteOverLine(const QString& text, const QString& selection, const WindowInfo& source,
    quint64 lineSelection, Done done, quint64 since)
{
    // Counted from the key that asked for it, not from its answer: a copy the user made while the
    // fix was on its way keeps the clipboard.
    if (!since)
        since = m_loans.mark();
    done = heard(std::move(done));
    if (!text.isEmpty() && !source.isValid()) {
        leaveOnClipboard(text, nullptr, Outcome::NoWindow, std::move(done), since);
        return;
    }
    if (!text.isEmpty() && source.isTerminal) {
        // Typed at the prompt it would join the command line, the selection left as it was.
        leaveOnClipboard(forTerminalPrompt(text, selection), nullptr, Outcome::Terminal, std::move(done), since);
        return;
    }
    if (!text.isEmpty() && source.takesNoText) {
        leaveOnClipboard(text, nullptr, Outcome::TakesNoText, std::move(done), since);
        return;
    }
    if (!text.isEmpty() && userMovedOn(source)) {
        leaveOnClipboard(text, nullptr, Outcome::MovedOn, std::move(done), since);
        return;
    }
    paste(text, selection, source, std::move(done), since, lineSelection);
}

std::shared_ptr<void> TextPaster::holdSelection(const WindowInfo& source, quint64 since)
{
    // Only a paste that goes over the selection there: a terminal's fix, and one for a place that
    // takes no text, are left on the clipboard.
    if (!source.isValid() || source.isTerminal || source.takesNoText)
        return {};
    return m_loans.holdSelection(source.id, since);
}

void TextPaster::copyToClipboard(const QString& text)
{
    // The user asked for it (Copy): theirs at once, as any copy of theirs would be.
    qCInfo(lcText) << "copied to the clipboard: length" << text.size();
    m_platform.clipboard->setText(text);
}

QString TextPaster::appNameOf(quint64 window) const
{
    if (!window)
        return {};
    const QList<WindowInfo> windows = m_platform.windows->applicationWindows();
    const auto found = std::find_if(windows.begin(), windows.end(),
        [window](const WindowInfo& w) { return w.id == window; });
    return found == windows.end() ? QString() : found->appName;
}

bool TextPaster::isOwn(quint64 window) const { return m_ownWindows && m_ownWindows->isOwn(window); }

quint64 TextPaster::usersWindow(quint64 active) const
{
    return isOwn(active) ? m_ownWindows->openedOver(active) : active;
}

bool TextPaster::userMovedOn(const WindowInfo& source) const
{
    // No active window at all is no move, nor a panel of ours over no known window of the user's (a
    // picker that is closing). The picker over another window is: activating the source would take
    // the focus from it, and from the work for the window under it.
    const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
    const quint64 user = active ? usersWindow(active->id) : 0;
    return user && user != source.id;
}

Paster::Done TextPaster::heard(Done done)
{
    return [done = std::move(done), hearing = m_loans.hearMoves()](Outcome outcome, const LeftTextRef& left) {
        if (done)
            done(outcome, left);
    };
}

void TextPaster::answerLater(Done done, Outcome outcome, LeftTextRef left)
{
    QTimer::singleShot(0, this, [done = std::move(done), outcome, left = std::move(left)] {
        if (done)
            done(outcome, left);
    });
}

void TextPaster::pasteLate(const QString& text, const WindowInfo&, Done done)
{
    qCInfo(lcText) << "a late text goes to the clipboard in its turn";
    m_loans.leave(text, [done = std::move(done)](const LeftTextRef& left) {
        if (done)
            done(Outcome::NotTaken, left);
    });
}

void TextPaster::leaveOnClipboard(const QString& text, ClipboardLoan* loan, Outcome outcome, Done done, quint64 since)
{
    const char* why = "";
    switch (outcome) {
    case Outcome::WindowGone:
        why = "the window to paste into is gone";
        break;
    case Outcome::NotActivated:
        why = "the window to paste into is not the active one";
        break;
    case Outcome::KeysUnavailable:
        why = "the paste key could not be sent";
        break;
    case Outcome::MovedOn:
        why = "the user moved to another window";
        break;
    case Outcome::NotTaken:
        why = "the terminal did not ask for the pasted text";
        break;
    case Outcome::NoWindow:
        why = "there is no window to paste into";
        break;
    case Outcome::Terminal:
        why = "a terminal cannot replace a selection";
        break;
    case Outcome::OwnWindow:
        why = "the window to paste into is one of ours that takes no text";
        break;
    case Outcome::OwnWindowClosed:
        why = "the window to paste into was one of ours, and has closed";
        break;
    case Outcome::WaitCancelled:
        why = "the user pressed a key while the paste waited for the clipboard";
        break;
    case Outcome::Escaped:
        why = "the user pressed Escape while the paste waited for the clipboard";
        break;
    case Outcome::WaitTimedOut:
        why = "the paste waited too long for the clipboard";
        break;
    case Outcome::TakesNoText:
        why = "the selection cannot be replaced there: it takes no text";
        break;
    case Outcome::CopiedOver:
        why = "the user copied while the paste key waited for its window";
        break;
    case Outcome::Pasted:
    case Outcome::EmptyText:
    case Outcome::LineKeyTyped: // never left: nothing was offered
    case Outcome::LineEscaped:
    case Outcome::LineClicked:
    case Outcome::LineLeft:
    case Outcome::LineChanged:
        break;
    }
    qCInfo(lcText).noquote() << why << QStringLiteral(": the text stays on the clipboard");
    if (loan && !loan->isOver()) {
        // It holds the text there already.
        LeftTextRef left = m_loans.keep(*loan);
        loan->end();
        answerLater(std::move(done), outcome, std::move(left));
        return;
    }
    // Told once it is placed, or while it still waits behind a paste not read yet (ClipboardLoans::leave).
    m_loans.leave(
        text,
        [done = std::move(done), outcome](const LeftTextRef& left) {
        if (done)
            done(outcome, left);
        },
        since);
}

void TextPaster::leaveUnsent(QPointer<ClipboardLoan> loan, const QString& text, Outcome outcome, Done done)
{
    // No reader can ask for the text offered. When the user copied something after the paste was
    // asked for, that copy comes back and keeps the clipboard, the text going to PRIMARY; otherwise
    // the text stays where it was offered.
    if (!loan || loan->isOver() || !m_loans.copiedSince(loan->since())) {
        leaveOnClipboard(text, loan, outcome, std::move(done));
        return;
    }
    const quint64 since = loan->since();
    loan->giveBack();
    leaveOnClipboard(text, nullptr, outcome, std::move(done), since);
}

void TextPaster::pasteAtCaret(const QString& text, const WindowInfo& target, Done pasted, quint64 since)
{
    pasted = heard(std::move(pasted));
    if (text.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answerLater(pasted, Outcome::EmptyText);
        return;
    }
    // The outcome follows the window the text is for: gone (a reminder that closed meanwhile), or
    // one of ours that takes no text, it is told, whatever window became active since.
    const bool ownClosed = target.isValid() && m_ownWindows && m_ownWindows->isClosed(target.id);
    if (target.isValid() && (ownClosed || !m_platform.windows->windowExists(target.id))) {
        // One of ours that closed (a reminder) is told apart: the user may wonder where it went.
        const bool ours = ownClosed || target.pid == QCoreApplication::applicationPid();
        leaveOnClipboard(text, nullptr, ours ? Outcome::OwnWindowClosed : Outcome::WindowGone, pasted, since);
        return;
    }
    if (target.isValid() && (refusedAsOwn(target.id, text, pasted, since)))
        return;
    const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
    if (active && target.isValid() && active->id != target.id && isOwn(active->id)) {
        if (const quint64 user = usersWindow(active->id); user && user != target.id) {
            // The user is in our panel over another window (the picker): the text is not pasted
            // there by taking the focus from it.
            leaveOnClipboard(text, nullptr, Outcome::MovedOn, pasted, since);
            return;
        }
        // Our own window took the focus meanwhile: the text goes back where it was dictated.
        qCInfo(lcText) << "one of our windows has the focus: the window the text is for is activated again";
        activateThen(
            target.id, text, pasted,
            [this, text, target, pasted, since, takesText = askTakesText(target)] {
            sendPaste(text, target.id, target.isTerminal, pasted, takesText, since);
            },
            since);
        return;
    }
    if (!active) {
        leaveOnClipboard(text, nullptr, Outcome::WindowGone, pasted, since);
        return;
    }
    if (refusedAsOwn(active->id, text, pasted, since))
        return;
    sendPaste(text, active->id, active->isTerminal, pasted, askTakesText(*active), since);
}

TextPaster::TakesTextRef TextPaster::askTakesText(const WindowInfo& window)
{
    // A capture learns it as it reads the selection; a paste at the caret reads none, so it asks.
    if (window.isTerminal || !m_platform.accessibility || !m_platform.permissions
        || !m_platform.permissions->isAccessibilityTrusted())
        return {};
    auto takesText = std::make_shared<TakesText>();
    m_platform.accessibility->selectedText(window.pid, [takesText](const AccessibilityService::Selection& selection) {
        takesText->answer = !selection.readOnly;
        if (const std::function<void()> then = std::exchange(takesText->then, nullptr))
            then();
    });
    return takesText;
}

void TextPaster::paste(const QString& text, const std::optional<QString>& selection, const WindowInfo& target,
    Done done, quint64 since, quint64 line)
{
    if (text.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answerLater(std::move(done), Outcome::EmptyText);
        return;
    }
    const quint64 window = target.isValid() ? target.id : m_platform.windows->activeWindowId();
    activateThen(
        window, text, done,
        [this, text, selection, window, terminal = target.isTerminal, done, since, line] {
        pasteOver(text, selection, window, terminal, done, since, line);
        },
        since);
}

bool TextPaster::refusedAsOwn(quint64 window, const QString& text, const Done& done, quint64 since)
{
    if (!m_ownWindows || !m_ownWindows->takesNoText(window))
        return false;
    leaveOnClipboard(text, nullptr, Outcome::OwnWindow, done, since);
    return true;
}

void TextPaster::activateThen(quint64 window, const QString& text, Done done, std::function<void()> paste,
    quint64 since)
{
    if (refusedAsOwn(window, text, done, since))
        return;
    WindowSystem& windows = *m_platform.windows;
    if (!window || !windows.windowExists(window)) {
        leaveOnClipboard(text, nullptr, Outcome::WindowGone, std::move(done), since);
        return;
    }
    windows.activate(window,
        [self = QPointer<TextPaster>(this), text, done = std::move(done), paste = std::move(paste), since](
            bool activated) {
        if (!self)
            return;
        if (!activated) {
            self->leaveOnClipboard(text, nullptr, Outcome::NotActivated, done, since);
            return;
        }
        paste();
    });
}

void TextPaster::pasteOver(const QString& text, const std::optional<QString>& selection, quint64 window, bool terminal,
    Done done, quint64 since, quint64 line)
{
    // A terminal types the text at its prompt and leaves the selection as it is: a line break
    // mirrored from a selected line would only run the command.
    if (selection) {
        sendPaste(framedText(text, terminal ? QString() : *selection), window, terminal, std::move(done), {}, since,
            line);
        return;
    }
    // The current selection tells how the text must be framed by line breaks.
    m_capture.getSelectedText(
        [this, self = QPointer<TextPaster>(this), text, window, terminal, done, since](
            const CapturedSelection& current) {
        if (!self)
            return;
        const bool inTerminal = terminal || current.terminal;
        sendPaste(framedText(text, inTerminal ? QString() : current.text.value_or(QString())), window, inTerminal, done,
            {}, since);
        },
        since);
}

Paster::Outcome TextPaster::outcomeOf(ClipboardLoan::WaitEnd why)
{
    switch (why) {
    case ClipboardLoan::WaitEnd::WindowChanged:
        return Outcome::MovedOn;
    case ClipboardLoan::WaitEnd::TimedOut:
    case ClipboardLoan::WaitEnd::WorkAhead: // a turn's only, never a paste's
        return Outcome::WaitTimedOut;
    case ClipboardLoan::WaitEnd::Escape:
        return Outcome::Escaped;
    case ClipboardLoan::WaitEnd::KeyTyped:
        break;
    }
    return Outcome::WaitCancelled;
}

void TextPaster::sendPaste(const QString& text, quint64 window, bool terminal, Done done, TakesTextRef takesText,
    quint64 asked, quint64 line)
{
    const QString framed = terminal ? typedIntoTerminal(text) : text;
    if (framed.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answerLater(std::move(done), Outcome::EmptyText);
        return;
    }
    // The user's clipboard (and, for a terminal, PRIMARY) is kept in our turn, to be given back
    // once the window took the text. The user's moves and copies count from the key that asked for
    // it (`asked`), else from now.
    const quint64 since = asked ? asked : m_loans.mark();
    m_loans.borrow(
        this, terminal,
        [this, framed, window, terminal, done, takesText, line](ClipboardLoan& loan) {
        if (line)
            selectLineThenOffer(loan, framed, window, done, line);
        else
            offerText(loan, framed, window, terminal, done, takesText);
        },
        [this, framed, done, since](ClipboardLoan::WaitEnd why) {
        // Nothing is sent: the text goes on the clipboard in its turn, behind the unread paste,
        // unless the user copied something after asking for it.
        leaveOnClipboard(framed, nullptr, outcomeOf(why), done, since);
    },
        since, window);
}

void TextPaster::selectLineThenOffer(ClipboardLoan& loan, const QString& text, quint64 window, Done done, quint64 line)
{
    // The line was unselected while its fix was asked for (a key typed then must not replace it): it is
    // selected again in this paste's turn, right before its chord, unless the user moved in its window
    // since. The clipboard is not touched before: nothing offered, nothing to give back. A fix left
    // counts the user's copies from its key's press, as its paste would have, its turn over or not.
    const quint64 since = loan.since();
    m_capture.selectLineAgain(line,
        [this, self = QPointer<TextPaster>(this), loan = QPointer<ClipboardLoan>(&loan), text, window, done, since](
            SelectionCapture::LineAgain again) {
        if (!self)
            return;
        if (again == SelectionCapture::LineAgain::Selected && loan && !loan->isOver()) {
            offerText(*loan, text, window, false, done, {});
            return;
        }
        m_loans.cancel(loan);
        Outcome outcome = Outcome::LineChanged;
        switch (again) {
        case SelectionCapture::LineAgain::Selected: // the paste's turn ended meanwhile
            leaveOnClipboard(text, nullptr, Outcome::NotActivated, done, since);
            return;
        case SelectionCapture::LineAgain::KeysUnavailable:
            leaveOnClipboard(text, nullptr, Outcome::KeysUnavailable, done, since);
            return;
        case SelectionCapture::LineAgain::KeyTyped:
            outcome = Outcome::LineKeyTyped;
            break;
        case SelectionCapture::LineAgain::Escaped:
            outcome = Outcome::LineEscaped;
            break;
        case SelectionCapture::LineAgain::Clicked:
            outcome = Outcome::LineClicked;
            break;
        case SelectionCapture::LineAgain::Left:
            outcome = Outcome::LineLeft;
            break;
        case SelectionCapture::LineAgain::Changed:
            break;
        }
        qCInfo(lcText) << "the line was not selected again: its fix is not pasted";
        answerLater(done, outcome);
    });
}

void TextPaster::offerText(ClipboardLoan& loan, const QString& text, quint64 window, bool terminal, Done done,
    const TakesTextRef& takesText)
{
    qCInfo(lcText) << "textToPaste: length" << text.size();
    loan.offer(text, terminal); // xterm's Shift+Insert pastes PRIMARY
    QTimer::singleShot(Timings::current().pasteChordDelayMs, this,
        [this, loan = QPointer<ClipboardLoan>(&loan), text, window, terminal, done, takesText] {
        sendChordIfStillActive(loan, text, window, terminal, done, takesText);
    });
}

void TextPaster::sendChordIfStillActive(QPointer<ClipboardLoan> loan, const QString& text, quint64 window,
    bool terminal, Done done, const TakesTextRef& takesText)
{
    if (!loan || loan->isOver()) {
        leaveOnClipboard(text, loan, Outcome::NotActivated, std::move(done));
        return;
    }
    if (takesText && !takesText->answer) {
        // Weak: the answer's own callback keeps it alive until it runs this.
        takesText->then = [self = QPointer<TextPaster>(this), loan, text, window, terminal, done,
                              weak = std::weak_ptr<TakesText>(takesText)] {
            if (const TakesTextRef answered = weak.lock(); answered && self)
                self->sendChordIfStillActive(loan, text, window, terminal, done, answered);
        };
        return;
    }
    if (takesText && !*takesText->answer) {
        // A web page's body, a read-only view: the paste would go nowhere, the text lost from sight.
        qCInfo(lcText) << "the element with the focus takes no text: nothing is pasted";
        leaveUnsent(loan, text, Outcome::TakesNoText, std::move(done));
        return;
    }
    sendChordNow(loan, text, window, terminal, std::move(done), true);
}

void TextPaster::sendChordNow(QPointer<ClipboardLoan> loan, const QString& text, quint64 window, bool terminal,
    Done done, bool mayWaitForWindow)
{
    // Its turn came, but the user moved since the key that asked for it: nothing goes out, as when
    // the move ends its wait.
    if (const std::optional<ClipboardLoan::WaitEnd> moved = m_loans.movedSince(*loan)) {
        qCInfo(lcText) << "the user moved since the paste was asked for: its key is not sent";
        leaveUnsent(loan, text, outcomeOf(*moved), std::move(done));
        return;
    }
    loan->watchReader(window); // before the key goes out: the read can come before the key's own answer
    // The chord goes to `window` only: the user may have switched windows meanwhile, also while the
    // synthesizer waited for their modifiers.
    m_platform.keys->sendChord(KeySynthesizer::Chord::Paste, terminal, window,
        [self = QPointer<TextPaster>(this), loan, text, window, terminal, done, mayWaitForWindow](
            KeySynthesizer::Result result) {
        if (!self)
            return;
        if (result == KeySynthesizer::Result::TargetLeft && mayWaitForWindow && self->ownWindowOrNoneActive()) {
            self->sendChordOnceBack(loan, text, window, terminal, done);
            return;
        }
        self->chordSent(loan, text, result, terminal, done);
    });
}

bool TextPaster::ownWindowOrNoneActive() const
{
    const quint64 active = m_platform.windows->activeWindowId();
    return !active || isOwn(active);
}

void TextPaster::sendChordOnceBack(QPointer<ClipboardLoan> loan, const QString& text, quint64 window, bool terminal,
    Done done)
{
    // A panel of ours that opened while this paste waited for its turn (the picker) does not make
    // it fail: the chord waits for its window to be active again. Asked only once the chord found
    // another window active, so that a paste whose window is active sends its key at once.
    awaitOwnWindowsGone(this, *m_platform.windows, m_ownWindows, window, ClipboardLoans::waitBoundMs(),
        [this, loan, text, window, terminal, done](bool back) {
        if (!back || !loan || loan->isOver()) {
            leaveUnsent(loan, text, Outcome::NotActivated, done);
            return;
        }
        sendHeldChord(loan, text, window, terminal, done);
    });
}

void TextPaster::sendHeldChord(QPointer<ClipboardLoan> loan, const QString& text, quint64 window, bool terminal,
    Done done)
{
    // While the chord was held the user may have copied: the window would paste their copy. A
    // clipboard manager that carries our very text on is no copy of theirs. (A terminal's
    // Shift+Insert reads PRIMARY, not the clipboard the user copies to.)
    if (terminal || loan->holdsOurWrite()) {
        sendChordNow(loan, text, window, terminal, std::move(done), false);
        return;
    }
    m_platform.clipboard->readText([self = QPointer<TextPaster>(this), loan, text, window, terminal,
                                       done](const QString& now, ClipboardSnapshot::Loss) {
        if (!self)
            return;
        if (loan && !loan->isOver() && now == loan->offered()) {
            self->sendChordNow(loan, text, window, terminal, done, false);
            return;
        }
        qCInfo(lcText) << "the user copied while the paste key waited for its window: nothing is pasted";
        self->leaveUnsent(loan, text, Outcome::CopiedOver, done);
    });
}

void TextPaster::chordSent(QPointer<ClipboardLoan> loan, const QString& text, KeySynthesizer::Result result,
    bool terminal, Done done)
{
    if (result != KeySynthesizer::Result::Posted) {
        leaveUnsent(loan, text,
            result == KeySynthesizer::Result::TargetLeft ? Outcome::NotActivated : Outcome::KeysUnavailable,
            std::move(done));
        return;
    }
    if (!loan || loan->isOver()) {
        answerLater(std::move(done), Outcome::Pasted);
        return;
    }
    if (terminal) { // a terminal shows its paste only by asking for the text
        loan->awaitReader(Timings::current().terminalPasteDeadlineMs,
            [this, loan, text, done](ClipboardLoan::Read read) { terminalRead(loan, text, read, done); });
        return;
    }
    // Given back only once the target read the paste, however late: a reader handed the user's
    // old clipboard would paste that in place of the text.
    loan->awaitReader(Timings::current().clipboardGiveBackDeadlineMs,
        [this, loan](ClipboardLoan::Read read) { pasteRead(loan, read); });
    if (done)
        done(Outcome::Pasted, {});
}

void TextPaster::terminalRead(QPointer<ClipboardLoan> loan, const QString& text, ClipboardLoan::Read read, Done done)
{
    if (read != ClipboardLoan::Read::Taken) {
        leaveOnClipboard(text, loan, Outcome::NotTaken, std::move(done));
        return;
    }
    giveBackSoon(loan);
    if (done)
        done(Outcome::Pasted, {});
}

void TextPaster::pasteRead(QPointer<ClipboardLoan> loan, ClipboardLoan::Read read)
{
    if (!loan)
        return;
    LeftTextRef left;
    TextNotice::Work work = TextNotice::Work::PasteNotRead;
    switch (read) {
    case ClipboardLoan::Read::Taken:
        giveBackSoon(loan);
        return;
    case ClipboardLoan::Read::NotTaken:
        if (loan->holdsOurWrite()) { // else the user copied something since: theirs now, nothing to tell
            qCInfo(lcText) << "no application asked for the pasted text by the deadline: it stays on the clipboard";
            left = m_loans.keep(*loan);
        }
        break;
    case ClipboardLoan::Read::Replaced:
        left = m_loans.keep(*loan);
        work = TextNotice::Work::PasteCopiedOver;
        break;
    case ClipboardLoan::Read::Carried:
        break;
    }
    // The application that did not read is named: the user may have several open.
    const QString app = left ? appNameOf(loan->readerWindow()) : QString();
    loan->end(); // first: the next turn does not wait for the notice to show
    // Told after the next turn began: a text left behind this paste takes its place at once, and
    // the notice must not say it is still there.
    if (left)
        QTimer::singleShot(0, this, [this, left, work, app] {
            TextNotice notice;
            notice.work = work;
            notice.left = left;
            notice.app = app;
            emit textLeft(notice);
        });
}

void TextPaster::giveBackSoon(QPointer<ClipboardLoan> loan)
{
    // A paste may read more than one format: it is given a moment to finish first.
    QTimer::singleShot(Timings::current().pasteTakenSettleMs, this, [this, loan] {
        if (!loan)
            return;
        const ClipboardSnapshot::Loss loss = loan->giveBack();
        if (loss != ClipboardSnapshot::Loss::None)
            emit notice(ClipboardNotices::notKept(loss));
    });
}
