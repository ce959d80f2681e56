#pragma once

#include "ClipboardSnapshot.h"
#include "WindowSystem.h"

#include <QString>
#include <optional>

// What a selection capture found, and where.
struct CapturedSelection {
    enum class Source { None, Accessibility, PrimarySelection, CopyChord };

    std::optional<QString> text; // nothing when no text could be captured
    Source source = Source::None;
    WindowInfo window;     // the window that was active when the capture started
    bool terminal = false; // that window is a terminal: no copy chord, its own paste key
    // The application said that nothing is selected: a capture without text is an empty
    // selection, not one that could not be read.
    bool selectionEmpty = false;
    // The selection was longer than AccessibilityService::maxSelectionChars: `text` holds one
    // character more than that, and is not the whole selection. Never fixed: its fix would
    // replace text that was not sent.
    bool truncated = false;
    // The copy chord borrowed a clipboard that could not be kept (too large, or its owner did not
    // hand it over): it is empty now.
    bool clipboardNotKept = false;
    ClipboardSnapshot::Loss clipboardLoss = ClipboardSnapshot::Loss::None; // why it was not kept
    // The copy chord changed the clipboard, but the application did not hand the text over (why):
    // the selection could not be read, which is not an empty one.
    ClipboardSnapshot::Loss copyLoss = ClipboardSnapshot::Loss::None;
    // The clipboard changed only after a key or click of the user's during the copy chord: taken
    // for their own copy, which stays on the clipboard; nothing was read.
    bool copiedByUser = false;
    // The capture was given up before anything was read: the user cancelled its wait, or left the
    // window before the copy chord (`windowLeft`, told), or typed a key during its wait for the
    // clipboard. Nothing is to be opened or fixed.
    // The wait behind an unread paste reached its bound first (`waitTimedOut`, told).
    bool abandoned = false;
    bool windowLeft = false;
    bool waitTimedOut = false;
    bool keyTyped = false; // the wait ended at a key the user typed (it reached their application)
    // A line's turn was held back by a fix asked for before it in its window, still to be pasted over
    // a selection there, until its bound (ClipboardLoans::holdSelection; told by the line fix).
    bool workAhead = false;
    // Our own keys selected the line (the current-line key): unselected once read, selected again only for its fix's
    // paste (Paster::pasteOverLine); one of ours left without that paste is undone (SelectionCapture::endLine).
    quint64 lineSelection = 0;
    // The loans' mark of the key press the capture's work began with (ClipboardLoans::mark): the
    // work's paste counts the user's copies and moves from there, not from its own ask.
    quint64 since = 0;
};
