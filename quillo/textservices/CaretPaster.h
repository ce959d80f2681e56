#pragma once

#include "Paster.h"
#include "WindowSystem.h"

#include <QString>

#include <functional>

// Pastes a text at the caret of the active window, with no selection read first (dictation).
// TextPaster does it on the desktop; tests fake it.
class CaretPaster {
public:
    virtual ~CaretPaster() = default;

    // `target` is the window the text was meant for (active when the dictation began): when one of
    // Quillo's own windows has taken the focus since (a second start raised the dashboard), the
    // text goes to `target`, activated again, never into our window. An invalid one: the active window.
    // One of our windows that takes no text never gets it, as `target` or as the active window; nor
    // does a window whose focused element accessibility says takes no text (a web page's body).
    // done(Pasted) once the paste chord went to the window; any other outcome says why it could not
    // (no active window, the window changed, one of ours, no text taken, no keys): the text is on the clipboard
    // then. An empty text pastes nothing (EmptyText) and leaves the clipboard alone. done is
    // called once, later, from the event loop. `since` is the mark of the key press the text was
    // asked with (ClipboardLoans::mark; 0: now): after a key of the user's since, nothing is sent
    // (WaitCancelled, Escaped), and a copy of theirs since keeps the clipboard.
    virtual void pasteAtCaret(const QString& text, const WindowInfo& target, Paster::Done done, quint64 since = 0) = 0;
    // A text that came after its work timed out, as each paster decides: the desktop's never pastes
    // late (the user may have moved on) and leaves it on the clipboard in its turn, done(NotTaken,
    // where it went) once it is placed; one that writes into a box of its own takes it as a timely
    // one (pasteAtCaret). done is called once, later, from the event loop.
    virtual void pasteLate(const QString& text, const WindowInfo& target, Paster::Done done) = 0;
    // pasteLate leaves the text on the clipboard: the time-out's words say so.
    virtual bool leavesOnClipboard() const = 0;
};
