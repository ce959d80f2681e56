#pragma once

#include "ClipboardSnapshot.h"

#include <QString>

// What the user is told when a capture or a paste could not leave their clipboard as it was, or
// could not read the text it copied. One wording for the capture and the paste.
namespace ClipboardNotices {

// The user's clipboard was not kept (for `loss`), and is empty now; empty when nothing was lost.
QString notKept(ClipboardSnapshot::Loss loss);
// The paste's target never read the pasted text: the user's clipboard was not given back (while the
// pasted text is still there; notRestoredWhy() once it is not).
QString notRestored();
QString notRestoredWhy();
// Something else was copied before the paste's target read the pasted text: the target gets that
// copy, which stays on the clipboard; the text is offered on the middle-click selection.
QString notDelivered();
QString notDeliveredWhy();
// The copy chord changed the clipboard, but its new owner did not hand the text over (for `loss`).
QString copyNotRead(ClipboardSnapshot::Loss loss);
// The user left the window before its selection could be copied: nothing was read or sent.
QString windowLeft();
// A capture waited for the clipboard behind a paste that was never read, until its bound.
QString waitTimedOut();

} // namespace ClipboardNotices
