/*
 * Builds a DictationContext from the platform: the input source's name, the active window's
 * application and title, and one "app: title" entry per titled window. Empty values become
 * "Unknown".
 */
#include "DictationContext.h"

#include "InputSource.h"
#include "Platform.h"
#include "WindowSystem.h"
#include "Logging.h"

#include <QLoggingCategory>

namespace {

// Makes sure the single-value fields are never empty strings.
QString orUnknown(const QString& value) { return value.isEmpty() ? QStringLiteral("Unknown") : value; }
} // namespace

DictationContext DictationContext::read(Platform& platform)
{
    DictationContext context;
    context.inputSource = orUnknown(platform.inputSource->currentName());

    const std::optional<WindowInfo> active = platform.windows->activeWindow();
    context.appName = orUnknown(active ? active->appName : QString());
    context.windowName = orUnknown(active ? active->title : QString());

    // Application by application, in the order their first window appears, each with its windows in order.
    const QList<WindowInfo> windows = platform.windows->applicationWindows();
    // Collects distinct pids in first-seen order. For windows with pids 7, 9, 7, applications is
    // [7, 9], so both of pid 7's windows are listed before pid 9's.
    QList<qint64> applications;
    for (const WindowInfo& window : windows) {
        if (!applications.contains(window.pid))
            applications << window.pid;
    }
    for (const qint64 application : applications) {
        for (const WindowInfo& window : windows) {
            // Untitled windows are left out entirely; only the application name falls back to
            // "Unknown".
            if (window.pid == application && !window.title.isEmpty())
                context.allWindowNames << orUnknown(window.appName) + QStringLiteral(": ") + window.title;
        }
    }

    // Titles are the user's content: logged by length only.
    qCInfo(lcText).noquote() << "appName:" << context.appName << ", windowName: length" << context.windowName.size()
                             << ", inputSource:" << context.inputSource;
    qCInfo(lcText) << "all window names across apps:" << context.allWindowNames.size() << "entries";
    return context;
}
