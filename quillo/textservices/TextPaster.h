#pragma once

#include "Paster.h"
#include "CaretPaster.h"
#include "ClipboardSnapshot.h"
#include "ClipboardLoan.h"
#include "KeySynthesizer.h"
#include "TextNotice.h"
#include "WindowSystem.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct Platform;
class OwnWindows;
class SelectionCapture;

// Replaces the selection of another application's window with a text: the text goes on the
// clipboard, then the paste chord goes to that window. The clipboard is borrowed for it in its
// turn (ClipboardLoans): once the window has asked for the text the user's clipboard is given back
// as it was, unless it changed meanwhile; a window that has not asked by a generous deadline keeps
// the text on the clipboard, and the user is told; when the user copies something before the
// window asked, their copy stays and the text waits on PRIMARY. The window is re-activated and
// confirmed first; when that fails the text stays on the clipboard and the caller tells the user.
// The one place where Quillo activates a window to paste into it. It also pastes at the caret
// (CaretPaster), where no selection is replaced. A terminal gets its own paste key and the text on
// PRIMARY too (its earlier PRIMARY given back with the clipboard), never a line break, and the
// paste counts only once the terminal has asked for the text. One of Quillo's own windows that
// takes no text (as `ownWindows` tells) is never pasted into: the text stays on the clipboard, as
// for a window that is gone.
class TextPaster : public QObject, public Paster, public CaretPaster {
    Q_OBJECT
public:
    TextPaster(Platform& platform, SelectionCapture& capture, ClipboardLoans& loans,
        const OwnWindows* ownWindows = nullptr, QObject* parent = nullptr);

    // `target` is the window the text was taken from; an invalid one means the active window.
    // done is called once, later, from the event loop.
    void pasteText(const QString& text, const WindowInfo& target, Done done = {});
    // The same when the caller already holds the selection it replaces (it captured it to send it
    // off): the text is framed by that one, and the window's selection is not read a second time.
    void pasteText(const QString& text, const QString& selection, const WindowInfo& target, Done done = {});

    // The same, but never into a window the user has left for another application's window, or for
    // a panel of ours over one (the picker); an invalid `source` goes to the clipboard (NoWindow), a
    // terminal's rewrite too (Terminal).
    void pasteBack(const QString& text, const QString& selection, const WindowInfo& source, Done done,
        quint64 since = 0) override;
    void pasteOverLine(const QString& text, const QString& selection, const WindowInfo& source, quint64 lineSelection,
        Done done, quint64 since = 0) override;
    // Through the loans (ClipboardLoans::holdSelection).
    std::shared_ptr<void> holdSelection(const WindowInfo& source, quint64 since) override;
    void copyToClipboard(const QString& text) override;
    // Pastes at the caret of the window active now, replacing nothing: no selection is read first
    // (reading one that is not there costs the copy chord's whole deadline and sends a stray copy
    // chord). The same checks as above: the window must still be the active one when the chord
    // goes, the chord waits for the user's held modifiers, and a terminal gets its own chord. When
    // the window the text is for is gone, or is one of ours that takes no text (a closed reminder),
    // the text stays on the clipboard whichever window is active now; so too while the user is in
    // a panel of ours over another window.
    void pasteAtCaret(const QString& text, const WindowInfo& target, Done done, quint64 since = 0) override;
    void pasteLate(const QString& text, const WindowInfo& target, Done done) override;
    bool leavesOnClipboard() const override { return true; }

    // The text as pasted over `selection`: inPlaceOf(text, selection); without a selection (or a
    // blank one) at most one line break is left at its end.
    static QString framedText(QString text, const QString& selection);

signals:
    // The user's clipboard could not be kept through a paste (emptied).
    void notice(const QString& text);
    // A pasted text was not taken: the user's clipboard was not given back, the text staying there,
    // or another copy took its place first (the text waits on PRIMARY). Worded when it shows.
    void textLeft(const TextNotice& notice);

private:
    bool isOwn(quint64 window) const;
    // The window the user is in while `active` is: one of our panels counts as the window it opened
    // over (0 when unknown).
    quint64 usersWindow(quint64 active) const;
    bool userMovedOn(const WindowInfo& source) const;
    // `done`, holding the loans' hearing of the user's moves until the paste's work is over.
    Done heard(Done done);
    void answerLater(Done done, Outcome outcome, LeftTextRef left = {});
    // The one place that leaves a text on the clipboard when it is not pasted, and says why (the
    // outcome, which the caller tells the user once the text is placed). `loan` holds the text
    // there already, if any; `since` is the loans' mark of the paste's ask (0: now).
    void leaveOnClipboard(const QString& text, ClipboardLoan* loan, Outcome outcome, Done done, quint64 since = 0);
    // The same once the paste chord did not go out: a copy of the user's since the ask keeps the clipboard.
    void leaveUnsent(QPointer<ClipboardLoan> loan, const QString& text, Outcome outcome, Done done);
    // `since`: the loans' mark of the key press that asked for the work (0: now). `line`: the current-line
    // key's line, selected again right before the chord (pasteOverLine).
    void paste(const QString& text, const std::optional<QString>& selection, const WindowInfo& target, Done done,
        quint64 since = 0, quint64 line = 0);
    void pasteOver(const QString& text, const std::optional<QString>& selection, quint64 window, bool terminal,
        Done done, quint64 since, quint64 line);
    // Activates `window`, then runs `paste`; when the window is gone or cannot be activated the
    // text stays on the clipboard and `done` says so (WindowGone, NotActivated).
    void activateThen(quint64 window, const QString& text, Done done, std::function<void()> paste, quint64 since = 0);
    // True when `window` is one of ours that takes no text: the text is left on the clipboard
    // then, and `done` answered with OwnWindow.
    bool refusedAsOwn(quint64 window, const QString& text, const Done& done, quint64 since = 0);

    // Whether the element with the focus in a window takes text, as accessibility tells: asked as a
    // paste at the caret starts, answered while the paste waits for its turn on the clipboard. The
    // paste chord waits for the answer (the platform bounds it).
    struct TakesText {
        std::optional<bool> answer;
        std::function<void()> then;
    };
    using TakesTextRef = std::shared_ptr<TakesText>;
    // Null when there is nothing to ask: a terminal, or no accessibility permission.
    TakesTextRef askTakesText(const WindowInfo& window);

    // The paste's steps, in order, each on the clipboard loan it borrowed.
    void sendPaste(const QString& text, quint64 window, bool terminal, Done done, TakesTextRef takesText = {},
        quint64 since = 0, quint64 line = 0);
    void selectLineThenOffer(ClipboardLoan& loan, const QString& text, quint64 window, Done done, quint64 line);
    void offerText(ClipboardLoan& loan, const QString& text, quint64 window, bool terminal, Done done,
        const TakesTextRef& takesText);
    void sendChordIfStillActive(QPointer<ClipboardLoan> loan, const QString& text, quint64 window, bool terminal,
        Done done, const TakesTextRef& takesText);
    void sendChordNow(QPointer<ClipboardLoan> loan, const QString& text, quint64 window, bool terminal, Done done,
        bool mayWaitForWindow);
    void sendChordOnceBack(QPointer<ClipboardLoan> loan, const QString& text, quint64 window, bool terminal, Done done);
    // The chord held for our window goes out only if the text offered is still what the window would paste.
    void sendHeldChord(QPointer<ClipboardLoan> loan, const QString& text, quint64 window, bool terminal, Done done);
    bool ownWindowOrNoneActive() const;
    // What the user is told of a paste the user's move (or the wait's bound) ended.
    static Outcome outcomeOf(ClipboardLoan::WaitEnd why);
    void chordSent(QPointer<ClipboardLoan> loan, const QString& text, KeySynthesizer::Result result, bool terminal,
        Done done);
    void terminalRead(QPointer<ClipboardLoan> loan, const QString& text, ClipboardLoan::Read read, Done done);
    void pasteRead(QPointer<ClipboardLoan> loan, ClipboardLoan::Read read);
    // The name of the application `window` belongs to, empty when unknown.
    QString appNameOf(quint64 window) const;
    void giveBackSoon(QPointer<ClipboardLoan> loan);

    Platform& m_platform;
    SelectionCapture& m_capture;
    ClipboardLoans& m_loans;
    const OwnWindows* m_ownWindows;
};
