#pragma once

#include "LeftText.h"
#include "WindowSystem.h"

#include <QString>
#include <functional>
#include <memory>

// Where text goes back to another application: pasted over the selection it replaces, or left on
// the clipboard. Implemented by TextPaster; the text-fix road and the picker use it through this.
class Paster {
public:
    enum class Outcome {
        Pasted,
        EmptyText,       // nothing to paste: the clipboard is left alone
        WindowGone,      // the window closed: the text is on the clipboard
        NotActivated,    // the window could not be made active again: the text is on the clipboard
        KeysUnavailable, // the paste chord could not be sent: the text is on the clipboard
        MovedOn,         // the user works in another application's window now: the text is on the clipboard
        NotTaken,        // a terminal got its paste key but never asked for the text: it is on the clipboard
        NoWindow,        // there was no window to paste into: the text is on the clipboard
        Terminal,        // a terminal cannot replace a selection: forTerminalPrompt's text is on the clipboard
        OwnWindow,       // the window is one of Quillo's own that takes no text: the text is on the clipboard
        OwnWindowClosed, // the window was one of Quillo's own, and has closed: the text is on the clipboard
        WaitCancelled,   // the user typed a key while the paste waited for the clipboard: the text is on it
        Escaped,         // the user pressed Escape while the paste waited for the clipboard: the text is on it
        WaitTimedOut,    // the paste waited behind another paste never read, to its bound: the text is on it
        TakesNoText,     // the selection or caret was in a read-only page or field: the text is on the clipboard
        CopiedOver,      // the user copied while the paste key waited for its window: their copy stays, the text
                         // goes to PRIMARY
        // A current line's fix (pasteOverLine) whose line was not selected again: nothing is pasted and
        // nothing left, as the user moved in its window since the line key (typed a key, pressed
        // Escape, clicked there, went to another window) or the line no longer held the text read.
        LineKeyTyped,
        LineEscaped,
        LineClicked,
        LineLeft,
        LineChanged,
    };
    static bool isLineNotSelected(Outcome outcome)
    {
        return outcome == Outcome::LineKeyTyped || outcome == Outcome::LineEscaped || outcome == Outcome::LineClicked
            || outcome == Outcome::LineLeft || outcome == Outcome::LineChanged;
    }
    // `left` follows a text that was not pasted from where it went (null when it was pasted, or
    // there was nothing to paste): a notice about it is worded when it shows (LeftText::words).
    using Done = std::function<void(Outcome, const LeftTextRef& left)>;

    virtual ~Paster() = default;

    // Replaces `selection` (the text read from `source` and sent off) in `source` with
    // inPlaceOf(text, selection), unless the user has moved on to another application's window
    // since; the window is activated and confirmed first. With no `source`, or a terminal (which
    // cannot replace a selection), nothing is typed. Whenever the text is not pasted it is left on
    // the clipboard in its turn (the outcome says why), and done is called then: behind a paste
    // whose reader has not read yet, once that one ended. done is called once, later, from the
    // event loop. `since` is the loans' mark of the key press that asked for the work
    // (CapturedSelection::since; 0: now): a copy the user made after it keeps the clipboard, and
    // the user's moves after it that the loans heard end the paste's wait.
    virtual void pasteBack(const QString& text, const QString& selection, const WindowInfo& source, Done done,
        quint64 since = 0) = 0;
    // The same for the fix of a line the current-line key read and unselected (CapturedSelection::lineSelection):
    // the line is selected again right before the paste chord, only if the user has not moved in its window
    // since and it still holds the text read (where that can be checked); else nothing is pasted (a Line…
    // outcome). A paster that selects nothing pastes over what is selected.
    virtual void pasteOverLine(const QString& text, const QString& selection, const WindowInfo& source,
        quint64 lineSelection, Done done, quint64 since = 0)
    {
        Q_UNUSED(lineSelection);
        pasteBack(text, selection, source, std::move(done), since);
    }
    // A text still being made (a fix on its way) is to be pasted back over what is selected in `source`
    // (pasteBack), for the key pressed at `since` (0: now): while the returned hold lives, nothing of ours
    // selects there by keys for a key pressed after it (the current-line key's Shift+Home and Right would
    // unselect what the paste replaces; that key waits). Kept until the paste's `done`, or until the text
    // will not come. Null where the paster selects nothing by keys.
    virtual std::shared_ptr<void> holdSelection(const WindowInfo& source, quint64 since)
    {
        Q_UNUSED(source);
        Q_UNUSED(since);
        return {};
    }
    // The user's own Copy: the text on the clipboard at once, theirs as any copy of theirs is.
    virtual void copyToClipboard(const QString& text) = 0;

    // A rewrite as it goes in place of `selection`, whoever writes it there: trimmed, framed by the
    // selection's own leading and trailing blanks (line breaks included), with the selection's
    // line endings (CRLF only when the selection had them). A blank selection frames nothing: the
    // rewrite is returned as it is.
    static QString inPlaceOf(const QString& rewrite, const QString& selection);
    // A rewrite for the user to paste at a terminal's prompt: inPlaceOf the selected lines' part
    // around the selection, but no line break (a line selected whole ends with one), which would
    // run the command there.
    static QString forTerminalPrompt(const QString& rewrite, const QString& selection);
    // What is typed into a terminal: no line break anywhere (each would run the command line);
    // the breaks inside become one space each run, those at the ends are left out.
    static QString typedIntoTerminal(const QString& text);
};
