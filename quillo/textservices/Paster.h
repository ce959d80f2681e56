#pragma once

#include "WindowSystem.h"

#include <QString>
#include <functional>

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
    };
    using Done = std::function<void(Outcome)>;

    virtual ~Paster() = default;

    // Replaces `selection` (the text read from `source` and sent off) in `source` with
    // inPlaceOf(text, selection), unless the user has moved on to another application's window
    // since; the window is activated and confirmed first. Whenever the text is not pasted it stays
    // on the clipboard. done is called once, later, from the event loop.
    virtual void pasteBack(const QString& text, const QString& selection, const WindowInfo& source, Done done) = 0;
    // Leaves the text on the clipboard, for the user to paste where they like.
    virtual void copyToClipboard(const QString& text) = 0;

    // A rewrite as it goes in place of `selection`, whoever writes it there: trimmed, framed by the
    // selection's own leading and trailing blanks (line breaks included), with the selection's
    // line endings (CRLF only when the selection had them). A blank selection frames nothing: the
    // rewrite is returned as it is.
    static QString inPlaceOf(const QString& rewrite, const QString& selection);
};
