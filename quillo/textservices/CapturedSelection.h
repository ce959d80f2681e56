#pragma once

#include "WindowSystem.h"

#include <QString>
#include <optional>

// What a selection capture found, and where.
struct CapturedSelection {
    enum class Source { None, Accessibility, PrimarySelection, CopyChord };

    std::optional<QString> text; // nothing when no text could be captured
    Source source = Source::None;
    WindowInfo window;           // the window that was active when the capture started
    bool terminal = false;       // that window is a terminal: its chords take Shift
    bool truncated = false;      // the selection was longer than the cap and was cut
    bool clipboardNotKept = false; // the copy chord borrowed a clipboard too large to keep: it is empty now
};
