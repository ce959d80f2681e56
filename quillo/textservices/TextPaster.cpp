#include "TextPaster.h"

#include "ClipboardNotices.h"
#include "ClipboardService.h"
#include "KeySynthesizer.h"
#include "OwnWindows.h"
#include "SelectionCapture.h"
#include "Timings.h"
#include "Platform.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace {

// Waits for the paste's target to take the text: it asks the owner of the selection for it, and
// gives no other sign. Watches from before the paste key goes out; a read by another client (a
// clipboard manager) is not the paste.
class PasteWatch : public QObject {
public:
    PasteWatch(ClipboardService& clipboard, quint64 target, QObject* parent)
        : QObject(parent)
        , m_clipboard(clipboard)
    {
        connect(&clipboard, &ClipboardService::offeredTextRead, this, [this, &clipboard, target](quint64 requestor) {
            if (!clipboard.mayBeClientOf(requestor, target))
                return;
            m_taken = true;
            finish();
        });
    }

    // done(taken) once: at the target's first read of the text, or at the deadline.
    void await(int deadlineMs, std::function<void(bool taken)> done)
    {
        m_done = std::move(done);
        if (m_taken) {
            finish();
            return;
        }
        QTimer::singleShot(deadlineMs, this, [this] { finish(); });
    }

    // replaced() once, if the clipboard changes from `offeredAt` while the target has not read the
    // text: the text is no longer offered, and the target can only paste what took its place. The
    // wait then ends, not taken (a later read is of the selection the text is left on).
    void onReplaced(quint64 offeredAt, std::function<void()> replaced)
    {
        const auto check = [this, offeredAt, replaced = std::move(replaced)] {
            if (m_taken || !m_done || m_clipboard.changeCount() == offeredAt)
                return;
            disconnect(&m_clipboard, nullptr, this, nullptr);
            replaced();
            finish();
        };
        connect(&m_clipboard, &ClipboardService::changed, this, check);
        if (m_clipboard.changeCount() != offeredAt)
            QTimer::singleShot(0, this, check);
    }

    void finish()
    {
        if (!m_done)
            return;
        const auto done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(m_taken);
    }

private:
    ClipboardService& m_clipboard;
    std::function<void(bool)> m_done;
    bool m_taken = false;
};

} // namespace

TextPaster::TextPaster(Platform& platform, SelectionCapture& capture, ClipboardTurns& turns,
    const OwnWindows* ownWindows, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_capture(capture)
    , m_turns(turns)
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

QString TextPaster::typedIntoTerminal(const QString& text)
{
    // At a prompt every line break is a Return that runs the command line: none goes in. Those
    // inside become spaces, those at the ends go.
    const auto isBreak = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' || c == u'\u2028'
            || c == u'\u2029';
    };
    QString typed;
    typed.reserve(text.size());
    bool broken = false;
    for (const QChar c : text) {
        if (isBreak(c)) {
            broken = true;
            continue;
        }
        if (broken && !typed.isEmpty())
            typed += QLatin1Char(' ');
        broken = false;
        typed += c;
    }
    return typed;
}

void TextPaster::pasteText(const QString& text, const WindowInfo& target, Done done)
{
    paste(text, std::nullopt, target, std::move(done));
}

void TextPaster::pasteText(const QString& text, const QString& selection, const WindowInfo& target, Done done)
{
    paste(text, selection, target, std::move(done));
}

void TextPaster::pasteBack(const QString& text, const QString& selection, const WindowInfo& source, Done done)
{
    if (!text.isEmpty() && !source.isValid()) {
        qCInfo(lcText) << "no window to paste into: the text stays on the clipboard";
        m_platform.clipboard->setText(text);
        answerLater(std::move(done), Outcome::WindowGone);
        return;
    }
    if (!text.isEmpty() && userMovedOn(source)) {
        qCInfo(lcText) << "the user moved to another window: the text stays on the clipboard";
        m_platform.clipboard->setText(text);
        answerLater(std::move(done), Outcome::MovedOn);
        return;
    }
    paste(text, selection, source, std::move(done));
}

void TextPaster::copyToClipboard(const QString& text)
{
    qCInfo(lcText) << "copied to the clipboard: length" << text.size();
    m_platform.clipboard->setText(text);
}

bool TextPaster::userMovedOn(const WindowInfo& source)
{
    // Our own panels (a picker that is closing) and no active window at all are not a move.
    const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
    return active && active->id != source.id && active->pid != QCoreApplication::applicationPid();
}

void TextPaster::answerLater(Done done, Outcome outcome)
{
    QTimer::singleShot(0, this, [done = std::move(done), outcome] {
        if (done)
            done(outcome);
    });
}

void TextPaster::pasteAtCaret(const QString& text, const WindowInfo& target, std::function<void(bool pasted)> done)
{
    const Done pasted = [done](Outcome outcome) {
        if (done)
            done(outcome == Outcome::Pasted);
    };
    if (text.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answerLater(pasted, Outcome::EmptyText);
        return;
    }
    const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
    if (active && target.isValid() && active->id != target.id && active->pid == QCoreApplication::applicationPid()) {
        // Our own window took the focus meanwhile: the text goes back where it was dictated.
        qCInfo(lcText) << "one of our windows has the focus: the window the text is for is activated again";
        activateThen(target.id, text, pasted,
            [this, text, target, pasted] { sendPaste(text, target.id, target.isTerminal, pasted); });
        return;
    }
    if (!active) {
        qCInfo(lcText) << "no active window to paste into: the text stays on the clipboard";
        m_platform.clipboard->setText(text);
        answerLater(pasted, Outcome::WindowGone);
        return;
    }
    if (refusedAsOwn(active->id, text, pasted))
        return;
    sendPaste(text, active->id, active->isTerminal, pasted);
}

void TextPaster::paste(const QString& text, const std::optional<QString>& selection, const WindowInfo& target,
    Done done)
{
    if (text.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answerLater(std::move(done), Outcome::EmptyText);
        return;
    }
    const quint64 window = target.isValid() ? target.id : m_platform.windows->activeWindowId();
    activateThen(window, text, done, [this, text, selection, window, terminal = target.isTerminal, done] {
        pasteOver(text, selection, window, terminal, done);
    });
}

bool TextPaster::refusedAsOwn(quint64 window, const QString& text, const Done& done)
{
    if (!m_ownWindows || !m_ownWindows->takesNoText(window))
        return false;
    qCInfo(lcText) << "the window to paste into is one of ours and takes no text: the text stays on the clipboard";
    m_platform.clipboard->setText(text);
    answerLater(done, Outcome::WindowGone);
    return true;
}

void TextPaster::activateThen(quint64 window, const QString& text, Done done, std::function<void()> paste)
{
    if (refusedAsOwn(window, text, done))
        return;
    WindowSystem& windows = *m_platform.windows;
    if (!window || !windows.windowExists(window)) {
        qCInfo(lcText) << "the window to paste into is gone: the text stays on the clipboard";
        m_platform.clipboard->setText(text);
        answerLater(std::move(done), Outcome::WindowGone);
        return;
    }
    windows.activate(window,
        [this, self = QPointer<TextPaster>(this), text, done = std::move(done), paste = std::move(paste)](
            bool activated) {
        if (!self)
            return;
        if (!activated) {
            qCInfo(lcText) << "the window to paste into could not be activated: the text stays on the clipboard";
            m_platform.clipboard->setText(text);
            if (done)
                done(Outcome::NotActivated);
            return;
        }
        paste();
    });
}

void TextPaster::pasteOver(const QString& text, const std::optional<QString>& selection, quint64 window, bool terminal,
    Done done)
{
    // A terminal types the text at its prompt and leaves the selection as it is: a line break
    // mirrored from a selected line would only run the command.
    if (selection) {
        sendPaste(framedText(text, terminal ? QString() : *selection), window, terminal, std::move(done));
        return;
    }
    // The current selection tells how the text must be framed by line breaks.
    m_capture.getSelectedText(
        [this, self = QPointer<TextPaster>(this), text, window, terminal, done](const CapturedSelection& selection) {
        if (!self)
            return;
        const bool inTerminal = terminal || selection.terminal;
        sendPaste(framedText(text, inTerminal ? QString() : selection.text.value_or(QString())), window, inTerminal,
            done);
    });
}

void TextPaster::sendPaste(const QString& text, quint64 window, bool inTerminal, Done done)
{
    const QString framed = inTerminal ? typedIntoTerminal(text) : text;
    if (framed.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answerLater(std::move(done), Outcome::EmptyText);
        return;
    }
    ClipboardService& clipboard = *m_platform.clipboard;
    // A give-back still pending holds the user's clipboard while the clipboard holds our last
    // paste: this paste takes it over, and the turn with it.
    if (m_owed && clipboard.changeCount() == m_owed->offeredAt && m_turns.holds(m_owed->turn)) {
        const Owed owed = *m_owed;
        m_owed.reset();
        offerAndPaste(framed, owed.saved, owed.turn, window, inTerminal, std::move(done));
        return;
    }
    if (m_owed)
        settled(m_owed->paste);
    // The user's clipboard is kept first, in our turn, to be given back once the paste took the text.
    m_turns.take(this, [this, framed, window, inTerminal, done](ClipboardTurns::Turn turn) {
        m_platform.clipboard->snapshot([this, self = QPointer<TextPaster>(this), turn, framed, window, inTerminal,
                                           done](const ClipboardSnapshot& saved) {
            if (self)
                offerAndPaste(framed, saved, turn, window, inTerminal, done);
        });
    });
}

void TextPaster::offerAndPaste(const QString& framed, const ClipboardSnapshot& saved, ClipboardTurns::Turn turn,
    quint64 window, bool inTerminal, Done done)
{
    qCInfo(lcText) << "textToPaste: length" << framed.size();
    ClipboardService& clipboard = *m_platform.clipboard;
    clipboard.setText(framed);
    const quint64 paste = ++m_pastes;
    const quint64 offeredAt = clipboard.changeCount();
    m_owed = Owed{saved, offeredAt, paste, turn};
    if (inTerminal) // xterm's Shift+Insert pastes PRIMARY
        clipboard.setSelectionText(framed);
    // Not pasted: the text stays on the clipboard for the user, and nothing is given back.
    const auto notPasted = [this, paste, done](Outcome outcome) {
        settled(paste);
        if (done)
            done(outcome);
    };
    QTimer::singleShot(Timings::current().pasteChordDelayMs, this,
        [this, framed, offeredAt, window, inTerminal, paste, done, notPasted] {
        // The user may have switched windows meanwhile: never paste elsewhere.
        if (m_platform.windows->activeWindowId() != window) {
            qCInfo(lcText) << "the window lost the focus: the text stays on the clipboard";
            notPasted(Outcome::NotActivated);
            return;
        }
        QPointer<PasteWatch> watch = new PasteWatch(*m_platform.clipboard, window, this);
        m_platform.keys->sendChord(KeySynthesizer::Chord::Paste, inTerminal,
            [this, self = QPointer<TextPaster>(this), watch, framed, offeredAt, inTerminal, paste, done, notPasted](
                bool posted) {
            if (!self)
                return;
            if (!posted) {
                if (watch)
                    watch->deleteLater();
                notPasted(Outcome::KeysUnavailable);
                return;
            }
            if (!watch)
                return;
            if (inTerminal) { // a terminal shows its paste only by asking for the text
                watch->await(Timings::current().terminalPasteDeadlineMs, [this, paste, done, notPasted](bool taken) {
                    if (!taken) {
                        qCInfo(lcText) << "the terminal did not ask for the pasted text: it stays on the clipboard";
                        notPasted(Outcome::NotTaken);
                        return;
                    }
                    giveBackLater(paste, true);
                    if (done)
                        done(Outcome::Pasted);
                });
                return;
            }
            // Given back only once the target read the paste, however late: a reader handed the
            // user's old clipboard would paste that in place of the text.
            watch->await(Timings::current().clipboardGiveBackDeadlineMs,
                [this, paste](bool taken) { giveBackLater(paste, taken); });
            if (watch)
                watch->onReplaced(offeredAt, [this, paste, framed] { replacedBeforeTaken(paste, framed); });
            if (done)
                done(Outcome::Pasted);
        });
    });
}

void TextPaster::giveBackLater(quint64 paste, bool taken)
{
    if (!taken) {
        keepPasted(paste);
        return;
    }
    // A paste may read more than one format: it is given a moment to finish first.
    QTimer::singleShot(Timings::current().pasteTakenSettleMs, this, [this, paste] { giveBack(paste); });
}

void TextPaster::replacedBeforeTaken(quint64 paste, const QString& text)
{
    if (!m_owed || m_owed->paste != paste)
        return; // our own next paste took its place
    // The user's copy stays theirs. A clipboard manager that took the text over still offers it.
    m_platform.clipboard->readText(
        [this, self = QPointer<TextPaster>(this), text](const QString& now, ClipboardSnapshot::Loss) {
        if (!self || now == text)
            return;
        // The middle button pastes it, and the user's copy stays on the clipboard.
        qCInfo(lcText) << "the clipboard changed before the application took the pasted text: it is offered on "
                          "the selection";
        m_platform.clipboard->setSelectionText(text);
        emit notice(ClipboardNotices::notDelivered());
    });
}

void TextPaster::keepPasted(quint64 paste)
{
    if (!m_owed || m_owed->paste != paste)
        return; // a later paste holds it now
    const Owed owed = *m_owed;
    settled(paste);
    if (m_platform.clipboard->changeCount() != owed.offeredAt)
        return; // the user copied something since: theirs now, nothing to tell
    qCInfo(lcText) << "no application asked for the pasted text by the deadline: it stays on the clipboard";
    emit notice(ClipboardNotices::notRestored());
}

void TextPaster::giveBack(quint64 paste)
{
    if (!m_owed || m_owed->paste != paste)
        return; // a later paste holds it now
    const Owed owed = *m_owed;
    settled(paste); // the next turn starts from the event loop, after the clipboard is back
    ClipboardService& clipboard = *m_platform.clipboard;
    if (clipboard.changeCount() != owed.offeredAt) {
        qCInfo(lcText) << "the clipboard changed since the paste: it is not given back";
        return;
    }
    // A password manager's secret was never kept: the clipboard is emptied rather than holding our text.
    clipboard.restore(owed.saved);
    qCInfo(lcText) << "clipboard given back," << owed.saved.formats().size() << "formats";
    if (owed.saved.loss() != ClipboardSnapshot::Loss::None)
        emit notice(ClipboardNotices::notKept(owed.saved.loss()));
}

void TextPaster::settled(quint64 paste)
{
    if (!m_owed || m_owed->paste != paste)
        return; // a later paste holds it now
    m_turns.end(m_owed->turn);
    m_owed.reset();
}
