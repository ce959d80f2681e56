/*
 * Waits until the active window gives a verdict, then answers once. awaitActive holds the shared
 * machinery: an immediate check, a watch on active-window changes and a timer bound. The two
 * public functions differ only in the verdict they pass.
 */
#include "WindowReturn.h"

#include "Logging.h"
#include "OwnWindows.h"
#include "WindowSystem.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// Answers `done` with verdict(active) once it has one: at once (from the event loop) when the active
// window gives one already, else at the first window change that does, or false at the bound.
void awaitActive(QObject* context, WindowSystem& windows, std::function<std::optional<bool>(quint64 active)> verdict,
    int boundMs, std::function<void(bool)> done)
{
    if (const std::optional<bool> now = verdict(windows.activeWindowId())) {
        // A verdict already known is still answered from the event loop, so callers see the same
        // ordering either way.
        QTimer::singleShot(0, context, [done = std::move(done), back = *now] { done(back); });
        return;
    }
    qCInfo(lcText) << "one of our windows is active: waiting for the window the work is for";
    // The watch and the bound live in one object, gone with the first answer (or with `context`).
    auto* waiting = new QObject(context);
    // Every copy of `finish` shares this one slot. Emptying it makes a second answer, from the
    // watch or from the bound, do nothing.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto finish = [waiting, answer](bool back) {
        if (!*answer)
            return;
        const auto answerNow = std::exchange(*answer, {});
        // deleteLater rather than delete, because finish can run from inside the watch's own
        // callback.
        waiting->deleteLater();
        answerNow(back);
    };
    auto* watch = windows
                      .watchUserMoves([&windows, verdict, finish](WindowSystem::UserMove move) {
                          if (move != WindowSystem::UserMove::ActiveWindowChanged)
                              return;
                          if (const std::optional<bool> now = verdict(windows.activeWindowId()))
                              finish(*now);
                      })
                      .release();
    // When no watch is returned, only the bound answers, always with false.
    if (watch)
        watch->setParent(waiting);
    QTimer::singleShot(boundMs, waiting, [finish] {
        qCInfo(lcText) << "the window the work is for did not come back in time";
        finish(false);
    });
}

} // namespace

void awaitOwnWindowsGone(QObject* context, WindowSystem& windows, const OwnWindows* own, quint64 window, int boundMs,
    std::function<void(bool back)> done)
{
    awaitActive(
        context, windows,
        [own, window](quint64 active) -> std::optional<bool> {
            // A zero `window` means there is nothing to wait for.
            if (!window || active == window)
                return true;
            // Example: with `own` null, any nonzero active window other than `window` answers
            // false. A zero active window or one of ours keeps the wait going.
            if (active && !(own && own->isOwn(active)))
                return false;
            return std::nullopt;
        },
        boundMs, std::move(done));
}

void awaitUsersWindow(QObject* context, WindowSystem& windows, const OwnWindows* own, quint64 leaving, int boundMs,
    std::function<void()> done)
{
    awaitActive(
        context, windows,
        [own, leaving](quint64 active) -> std::optional<bool> {
            // Only a nonzero window that is neither `leaving` nor ours ends the wait. At the
            // bound, done() is called all the same, since the flag is dropped.
            if (active && active != leaving && !(own && own->isOwn(active)))
                return true;
            return std::nullopt;
        },
        boundMs, [done = std::move(done)](bool) { done(); });
}
