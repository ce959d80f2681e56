#include "WindowReturn.h"

#include "Logging.h"
#include "OwnWindows.h"
#include "WindowSystem.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

void awaitOwnWindowsGone(QObject* context, WindowSystem& windows, const OwnWindows* own, quint64 window, int boundMs,
    std::function<void(bool back)> done)
{
    const auto ownOrNone = [own](quint64 active) { return !active || (own && own->isOwn(active)); };
    const quint64 active = windows.activeWindowId();
    if (!window || active == window || !ownOrNone(active)) {
        QTimer::singleShot(0, context, [done = std::move(done), back = !window || active == window] { done(back); });
        return;
    }
    qCInfo(lcText) << "one of our windows is active: waiting for the window the work is for";
    // The watch and the bound live in one object, gone with the first answer (or with `context`).
    auto* waiting = new QObject(context);
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto finish = [waiting, answer](bool back) {
        if (!*answer)
            return;
        const auto answerNow = std::exchange(*answer, {});
        waiting->deleteLater();
        answerNow(back);
    };
    auto* watch = windows
                      .watchUserMoves([&windows, window, ownOrNone, finish](WindowSystem::UserMove move) {
                          if (move != WindowSystem::UserMove::ActiveWindowChanged)
                              return;
                          const quint64 now = windows.activeWindowId();
                          if (now == window)
                              finish(true);
                          else if (!ownOrNone(now))
                              finish(false);
                      })
                      .release();
    if (watch)
        watch->setParent(waiting);
    QTimer::singleShot(boundMs, waiting, [finish] {
        qCInfo(lcText) << "the window the work is for did not come back in time";
        finish(false);
    });
}
