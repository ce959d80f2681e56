/*
 * Runs a local event loop for benchmarks: waitUntil quits once the predicate holds, polled by a
 * repeating timer, or at its timeout; runEventLoopFor quits after a fixed delay.
 */
#include "EventLoopWait.h"

#include <QEventLoop>
#include <QTimer>

bool waitUntil(const std::function<bool()>& done, int timeoutMs, int checkEveryMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(checkEveryMs);
    loop.exec();
    return done();
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
