#pragma once

#include "ClipboardSnapshot.h"
#include "LeftText.h"
#include "TextNotice.h"

#include <QList>

#include <QString>

// What the user is told of their clipboard and of the texts of ours that were not pasted: the one
// place where those notices are worded, for the capture, the paste, the fix and the dictation.
namespace ClipboardNotices {

// The user's clipboard was not kept (for `loss`), and is empty now; empty when nothing was lost.
QString notKept(ClipboardSnapshot::Loss loss);
// The paste's target (`app`, when its name is known) never read the pasted text: the user's clipboard
// was not given back (while the pasted text is still there; notRestoredWhy() once it is not).
QString notRestored(const QString& app = {});
QString notRestoredWhy(const QString& app = {});
// Something else was copied before the paste's target read the pasted text: the target gets that
// copy, which stays on the clipboard; the text is offered on the middle-click selection.
QString notDelivered();
QString notDeliveredWhy(const QString& app = {});
// The copy chord changed the clipboard, but its new owner did not hand the text over (for `loss`).
QString copyNotRead(ClipboardSnapshot::Loss loss);
// The user left the window before its selection could be copied: nothing was read or sent.
QString windowLeft();
// A capture waited for the clipboard behind a paste that was never read, until its bound.
QString waitTimedOut();
// The prompt picker did not open: a key the user typed (the keyboard could not be held for it)
// reached the application while its capture waited behind an unread paste.
QString pickerNotOpenedKeyTyped();
// A capture for the prompt picker read nothing (another window became active first, or its wait
// timed out) and what the user typed for the picker went nowhere: both in one notice.
QString pickerKeysDropped(bool windowLeft);

// A text notice as it shows now (where its text is now); merged, several that wait together are
// told in the order of their events, in one notice.
SaidNotice said(const TextNotice& notice);
SaidNotice said(QList<TextNotice> notices);
// Where a text left for the user is, as one sentence.
QString whereSentence(LeftText::Where where);

// A fixed text's notice when it is on the clipboard (`why` it was not pasted, when the user did not
// see it happen); the dictation's.
QString fixOnClipboard(Paster::Outcome outcome);
QString dictationNotPastedWhy(Paster::Outcome outcome, const QString& ownWindow = {});
QString dictationLateWhy();

} // namespace ClipboardNotices
