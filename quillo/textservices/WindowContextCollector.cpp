/*
 * Reads another application's window through its accessibility tree and flattens the tree into
 * text records. collectMessages picks the window, attempt asks the platform for the tree and
 * retries a failed read after a delay, and traverseAccessibilityTree walks it depth first. The
 * walk carries a running word count so that records stop being kept once the budget is spent.
 */
#include "WindowContextCollector.h"

#include "AccessibilityService.h"
#include "Timings.h"
#include "Platform.h"
#include "Logging.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

WindowContextCollector::WindowContextCollector(Platform& platform, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
{
}

int WindowContextCollector::wordCount(const QString& text)
{
    // Splits on U+0020 alone and drops empty pieces: "a  b " counts 2, while "a\nb" counts 1.
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

WindowContextCollector::Walk WindowContextCollector::traverseAccessibilityTree(const AccessibilityElementInfo& element,
    int depth, int wordCount)
{
    AccessibilityElementInfo record = element;
    record.depth = depth;
    // The children are refilled below with the descendants' flattened records, not with the
    // original subtree.
    record.children.clear();
    Walk walk;
    walk.wordCount = wordCount;
    for (const AccessibilityElementInfo& child : element.children) {
        // The running count passes from each child to the next, so one budget is shared by the
        // whole tree in walk order.
        Walk inner = traverseAccessibilityTree(child, depth + 1, walk.wordCount);
        walk.wordCount = inner.wordCount;
        // A selection found in any kept descendant record is copied up to this record.
        for (const AccessibilityElementInfo& descendant : std::as_const(inner.records)) {
            if (descendant.selectedText)
                record.selectedText = descendant.selectedText; // the last one wins
        }
        // Sorting is done per child only. A record without a frame counts as y 0, and the stable
        // sort keeps walk order among equal edges.
        std::stable_sort(inner.records.begin(), inner.records.end(),
            [](const AccessibilityElementInfo& a, const AccessibilityElementInfo& b) {
            return (a.frame ? a.frame->y() : 0) < (b.frame ? b.frame->y() : 0);
        });
        record.children << inner.records;
        walk.records << inner.records;
    }
    const bool worthKeeping = record.text
        && (!record.text->isEmpty() || record.selectedText || !record.labels.isEmpty());
    // The budget is checked before this record's words are added, so one record may pass it: at
    // 4990 words a 30-word record is kept, leaving 5020, and every later record is dropped.
    if (walk.wordCount < wordBudget && worthKeeping) {
        walk.wordCount += WindowContextCollector::wordCount(*record.text);
        if (record.selectedText)
            walk.wordCount += WindowContextCollector::wordCount(*record.selectedText);
        for (const QString& label : std::as_const(record.labels))
            walk.wordCount += WindowContextCollector::wordCount(label);
        walk.records << record;
    }
    return walk;
}

void WindowContextCollector::collectMessages(const WindowInfo& source, Done done)
{
    // The window the user was in, never whichever window of its application is read first: the
    // picker has the focus by now, so none of them is active.
    const WindowInfo window = source.isValid() ? source : m_platform.windows->activeWindow().value_or(WindowInfo());
    if (window.pid <= 0) {
        // Answered through the event loop, so the caller never gets done inside its own call.
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
        return;
    }
    attempt(window, 1, std::move(done));
}

void WindowContextCollector::attempt(const WindowInfo& window, int number, Done done)
{
    m_platform.accessibility->windowTree(window,
        [this, self = QPointer<WindowContextCollector>(this), window, number, done](
            const std::optional<AccessibilityElementInfo>& tree) {
        // The collector may be destroyed before the platform answers; the callback then does
        // nothing.
        if (!self)
            return;
        if (tree) {
            const Records records = traverseAccessibilityTree(*tree, 0, 0).records;
            qCInfo(lcText).noquote() << "Collected" << records.size() << "messages";
            done(records);
            return;
        }
        // Every failed attempt is followed by the wait, the last one too, before giving up.
        QTimer::singleShot(Timings::current().windowContextRetryMs, this, [this, window, number, done] {
            if (number >= attempts) {
                done(std::nullopt);
                return;
            }
            attempt(window, number + 1, done);
        });
    });
}
