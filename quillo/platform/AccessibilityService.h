#pragma once

#include "AccessibilityElementInfo.h"
#include "WindowSystem.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Other applications' text as the desktop's accessibility interface exposes it. Calls into an
// application may block, so every answer is delivered later on the calling thread, within a
// deadline: an application that does not answer yields NotAnswering, never a hang.
class AccessibilityService {
public:
    // The longest selection a fix takes. A longer one is read as its first maxSelectionChars + 1
    // characters: whoever holds it can tell from its length that it is not the whole selection,
    // and must never put anything in its place.
    static constexpr int maxSelectionChars = 100000;
    static constexpr int maxElementChars = 20000; // text of one element in a window walk
    static constexpr int maxTreeDepth = 40;
    static constexpr int maxTreeNodes = 3000;

    struct Selection {
        enum class Status {
            Selected,      // `text` holds the selection
            Empty,         // a text element has the focus and nothing is selected
            NoTextFocus,   // the focused element (if any) holds no text
            NotRegistered, // the application does not expose itself (accessibility off for it)
            Password,      // the focused element is a password field: refused, never read
            NotAnswering,  // the application did not answer in time
            Unavailable,   // no accessibility bus
        };
        Status status = Status::Unavailable;
        QString text;
        bool truncated = false; // the selection was longer than maxSelectionChars (and was cut)
        bool terminal = false;  // the focused element is a terminal
        bool readOnly = false;  // the focused element takes no text (a web page's body)
    };

    virtual ~AccessibilityService() = default;

    // The selection of the focused text element in the active window of process `pid`.
    virtual void selectedText(qint64 pid, std::function<void(const Selection&)> done) = 0;

    // The element tree of `window`, a top-level window of process window.pid, limited to
    // maxTreeDepth levels, maxTreeNodes elements and Timings::accessibilityWalkDeadlineMs (what was
    // read by then is returned); elements that are not showing and password fields are left out.
    // The window need not be active (our own picker may have the focus by then): it is told apart
    // from the application's other windows by its title and place. A window without an id stands
    // for the application's active one. Nothing when the window cannot be read or told apart.
    virtual void windowTree(const WindowInfo& window,
        std::function<void(const std::optional<AccessibilityElementInfo>&)> done) = 0;

    // Asks the desktop to turn its accessibility on, without waiting for the answer; false when it
    // could not even be asked. Applications read it when they start: those already running may
    // need a restart before they expose their text.
    virtual bool enable() = 0;
};
