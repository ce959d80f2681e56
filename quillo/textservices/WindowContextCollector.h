#pragma once

#include "WindowContextSource.h"

#include <QObject>

struct Platform;

// Reads the visible text of the user's window for reply mode: a walk of the window's
// accessibility tree gives AccessibilityElementInfo records, whose texts joined line by line are
// the context sent with the request.
class WindowContextCollector : public QObject, public WindowContextSource {
    Q_OBJECT
public:
    static constexpr int wordBudget = 5000;
    static constexpr int attempts = 4;

    explicit WindowContextCollector(Platform& platform, QObject* parent = nullptr);

    // Walks the window `source` (the active window when `source` is invalid), also when it is no
    // longer active; tries `attempts` times, Timings::windowContextRetryMs apart. Nothing when the window
    // could not be read. done is called once, later, from the event loop.
    void collectMessages(const WindowInfo& source, Done done) override;

    struct Walk {
        Records records;
        int wordCount = 0;
    };
    // The records of `element`'s subtree: descendants first (each child's records ordered by
    // their top edge), then the element itself when it has text, until the word budget is spent.
    static Walk traverseAccessibilityTree(const AccessibilityElementInfo& element, int depth, int wordCount);
    // Pieces of the text between blanks (U+0020 only).
    static int wordCount(const QString& text);

private:
    void attempt(const WindowInfo& window, int number, Done done);

    Platform& m_platform;
};
