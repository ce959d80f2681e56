#pragma once

#include "AccessibilityElementInfo.h"
#include "WindowSystem.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The visible text of the user's window, read for reply mode. Implemented by
// WindowContextCollector; the picker uses it through this.
class WindowContextSource {
public:
    using Records = QList<AccessibilityElementInfo>;
    using Done = std::function<void(const std::optional<Records>&)>;

    virtual ~WindowContextSource() = default;

    // The records of the window `source`, the one the user was in when the picker's shortcut was
    // pressed (the active window when `source` is invalid), in reading order; nothing when the window could not be
    // read. done is called once, later, from the event loop.
    virtual void collectMessages(const WindowInfo& source, Done done) = 0;

    // The records' texts, one per line, in list order (nested children are not read).
    static QString collectedContext(const Records& records);
};
