/*
 * Sets up a fake desktop for tests. It installs short timings, registers one editor window and
 * makes the fake key synthesizer answer each chord as that editor would. A copy puts `copies` on
 * the fake clipboard later. A paste logs the clipboard text and, after a delay, reads it again as
 * the editor asking for it. The select and unselect chords set the fake accessibility selection.
 */
#include "FakeDesktop.h"

#include "Timings.h"

#include <QTimer>

FakeDesktop::FakeDesktop()
{
    Timings timings = Timings::fast();
    timings.copyChordDeadlineMs = 20; // fakes answer at once: only "no change" waits this out
    timings.terminalPasteDeadlineMs = 20;
    timings.clipboardGiveBackDeadlineMs = 40;
    // The three deadlines are changed before the timings are installed, so code under test that
    // reads the current timings sees 20, 20 and 40 ms.
    Timings::setCurrent(timings);
    platform.fakeWindows().addWindow(editorWindow, "Editor", "notes.txt", editorPid);
    platform.fakeKeys().onChord = [this](KeySynthesizer::Chord chord, bool) {
        switch (chord) {
        case KeySynthesizer::Chord::Copy:
            if (!copies.isNull())
                clipboard().setContentLater({{"text/plain", copies.toUtf8()}});
            break;
        case KeySynthesizer::Chord::Paste:
            pasted << clipboard().text();
            if (!ignoresPaste) { // it asks us for the text, as an application does, from its own window
                // The window is captured when the chord goes out, so a focus change during the
                // delay does not change which window the read is reported for.
                QTimer::singleShot(readsPasteAfterMs, &clipboard(), [this, window = windows().activeWindowId()] {
                    taken << clipboard().text();
                    if (clipboard().offering) // another owner's content is no read of ours
                        emit clipboard().offeredTextRead(window);
                });
            }
            break;
        case KeySynthesizer::Chord::SelectToLineStart:
            // A null `lineBeforeCaret` gives no answer for either chord, so the selection stays as
            // it was.
            if (!lineBeforeCaret.isNull())
                answerAccessibility(AccessibilityService::Selection::Status::Selected, lineBeforeCaret);
            break;
        case KeySynthesizer::Chord::Unselect:
            if (!lineBeforeCaret.isNull())
                answerAccessibility(AccessibilityService::Selection::Status::Empty);
            break;
        }
    };
}

void FakeDesktop::answerAccessibility(AccessibilityService::Selection::Status status, const QString& text)
{
    accessibility().selection.status = status;
    accessibility().selection.text = text;
}

QList<quint64> FakeDesktop::pasteWindows()
{
    QList<quint64> found;
    // This walks the whole key log and keeps only paste chords, in the order they were sent.
    for (const FakeKeySynthesizer::Sent& sent : keys().sent) {
        if (sent.chord == KeySynthesizer::Chord::Paste)
            found << sent.window;
    }
    return found;
}
