#include "TextPaster.h"

#include "ClipboardService.h"
#include "KeySynthesizer.h"
#include "SelectionCapture.h"
#include "Timings.h"
#include "Platform.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace {

// Waits for a terminal to take a paste: it asks the owner of the selection for the text, and
// gives no other sign. Watches from before the paste key goes out.
class TerminalPasteWatch : public QObject {
public:
    TerminalPasteWatch(ClipboardService& clipboard, QObject* parent)
        : QObject(parent)
    {
        connect(&clipboard, &ClipboardService::offeredTextRead, this, [this] {
            m_taken = true;
            finish();
        });
    }

    // done(taken) once: at the first read of the text, or at the deadline.
    void await(std::function<void(bool taken)> done)
    {
        m_done = std::move(done);
        if (m_taken) {
            finish();
            return;
        }
        QTimer::singleShot(Timings::current().terminalPasteDeadlineMs, this, [this] { finish(); });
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
    std::function<void(bool)> m_done;
    bool m_taken = false;
};

} // namespace

TextPaster::TextPaster(Platform& platform, SelectionCapture& capture, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_capture(capture)
{
}

QString TextPaster::framedText(QString text, const QString& selection)
{
    // The rewrite comes back trimmed: the selection's own blanks go back around it, so that it
    // neither runs into the next word nor takes a line break with it.
    qsizetype lead = 0;
    while (lead < selection.size() && selection.at(lead).isSpace())
        ++lead;
    if (lead < selection.size()) {
        qsizetype trail = 0;
        while (selection.at(selection.size() - 1 - trail).isSpace())
            ++trail;
        return selection.left(lead) + text.trimmed() + selection.right(trail);
    }
    while (text.endsWith(QLatin1String("\n\n")))
        text.chop(1);
    return text;
}

QString TextPaster::withoutFinalLineBreaks(QString text)
{
    while (!text.isEmpty()
        && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u'\u2028' || text.back() == u'\u2029'))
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

void TextPaster::pasteAtCaret(const QString& text, std::function<void(bool pasted)> done)
{
    const auto answer = [this, done](bool pasted) {
        QTimer::singleShot(0, this, [done, pasted] {
            if (done)
                done(pasted);
        });
    };
    if (text.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answer(false);
        return;
    }
    const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
    if (!active) {
        qCInfo(lcText) << "no active window to paste into: the text stays on the clipboard";
        m_platform.clipboard->setText(text);
        answer(false);
        return;
    }
    sendPaste(text, active->id, active->isTerminal, [done](Outcome outcome) {
        if (done)
            done(outcome == Outcome::Pasted);
    });
}

void TextPaster::paste(const QString& text, const std::optional<QString>& selection, const WindowInfo& target,
    Done done)
{
    if (text.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answerLater(std::move(done), Outcome::EmptyText);
        return;
    }
    WindowSystem& windows = *m_platform.windows;
    const quint64 window = target.isValid() ? target.id : windows.activeWindowId();
    if (!window || !windows.windowExists(window)) {
        qCInfo(lcText) << "the window to paste into is gone: the text stays on the clipboard";
        m_platform.clipboard->setText(text);
        answerLater(std::move(done), Outcome::WindowGone);
        return;
    }
    windows.activate(window,
        [this, self = QPointer<TextPaster>(this), text, selection, window, terminal = target.isTerminal, done](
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
        pasteOver(text, selection, window, terminal, done);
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
    // A line break typed into a terminal runs its command line.
    const QString framed = inTerminal ? withoutFinalLineBreaks(text) : text;
    if (framed.isEmpty()) {
        qCInfo(lcText) << "nothing to paste";
        answerLater(std::move(done), Outcome::EmptyText);
        return;
    }
    qCInfo(lcText) << "textToPaste: length" << framed.size();
    m_platform.clipboard->setText(framed);
    if (inTerminal) // xterm's Shift+Insert pastes PRIMARY
        m_platform.clipboard->setSelectionText(framed);
    QTimer::singleShot(Timings::current().pasteChordDelayMs, this, [this, window, inTerminal, done] {
        // The user may have switched windows meanwhile: never paste elsewhere.
        if (m_platform.windows->activeWindowId() != window) {
            qCInfo(lcText) << "the window lost the focus: the text stays on the clipboard";
            if (done)
                done(Outcome::NotActivated);
            return;
        }
        QPointer<TerminalPasteWatch> watch = inTerminal ? new TerminalPasteWatch(*m_platform.clipboard, this) : nullptr;
        m_platform.keys->sendChord(KeySynthesizer::Chord::Paste, inTerminal,
            [self = QPointer<TextPaster>(this), watch, done](bool posted) {
            if (!self)
                return;
            if (watch && posted) {
                watch->await([done](bool taken) {
                    if (!taken)
                        qCInfo(lcText) << "the terminal did not ask for the pasted text: it stays on the clipboard";
                    if (done)
                        done(taken ? Outcome::Pasted : Outcome::NotTaken);
                });
                return;
            }
            if (watch)
                watch->deleteLater();
            if (done)
                done(posted ? Outcome::Pasted : Outcome::KeysUnavailable);
        });
    });
}
