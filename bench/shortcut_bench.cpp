// Press-to-handler latency of the global shortcuts and of the hold key, against the running X
// server (run it inside tests/e2e/session.sh or xvfb-run). Keys are injected with XTest from a
// second connection; the time runs from the injection (flushed) to the handler call.
// Goal: median under 5 ms.
#include "ShortcutSymbols.h"
#include "X11HoldKeyMonitor.h"
#include "X11ShortcutRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

struct Figures {
    std::vector<double> ms;
    void print(const char* what) const
    {
        if (ms.empty()) {
            std::printf("%-28s no samples\n", what);
            return;
        }
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&sorted](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * sorted.size()))]; };
        std::printf("%-28s n=%zu median=%.3f ms p90=%.3f ms max=%.3f ms %s\n", what, sorted.size(), at(0.5), at(0.9),
            sorted.back(), at(0.5) < 5.0 ? "(goal < 5 ms: met)" : "(goal < 5 ms: MISSED)");
    }
};

// The loop waits idle (woken by the X socket, as in the application) until a handler ends it.
QEventLoop* g_loop = nullptr;

void handled()
{
    if (g_loop)
        g_loop->quit();
}

// False when no handler ran before the deadline.
bool waitForHandler(const bool& fired, int deadlineMs = 2000)
{
    if (fired)
        return true;
    QEventLoop loop;
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    g_loop = &loop;
    loop.exec();
    g_loop = nullptr;
    return fired;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    Display* injector = XOpenDisplay(nullptr);
    if (!injector) {
        std::fprintf(stderr, "shortcut_bench: no X display; run it under tests/e2e/session.sh run -- %s\n", argv[0]);
        return 2;
    }
    const KeyCode alt = XKeysymToKeycode(injector, XK_Alt_L);
    const KeyCode s = XKeysymToKeycode(injector, XK_s);
    const KeyCode rightControl = XKeysymToKeycode(injector, XK_Control_R);
    QElapsedTimer clock;
    clock.start();

    X11ShortcutRegistry registry;
    registry.define(QStringLiteral("fix"), Shortcut(Qt::Key_S, ShortcutModifier::Option));
    qint64 sentAt = 0;
    bool fired = false;
    Figures down, up;
    registry.onKeyDown(QStringLiteral("fix"), [&] {
        down.ms.push_back((clock.nsecsElapsed() - sentAt) / 1e6);
        fired = true;
        handled();
    });
    registry.onKeyUp(QStringLiteral("fix"), [&] {
        up.ms.push_back((clock.nsecsElapsed() - sentAt) / 1e6);
        fired = true;
        handled();
    });
    const auto inject = [&](KeyCode key, bool press) {
        fired = false;
        sentAt = clock.nsecsElapsed();
        XTestFakeKeyEvent(injector, key, press, CurrentTime);
        XFlush(injector);
        return waitForHandler(fired);
    };

    XTestFakeKeyEvent(injector, alt, True, CurrentTime);
    XSync(injector, False);
    int lost = 0;
    for (int i = 0; i < rounds; ++i) {
        lost += !inject(s, true);
        lost += !inject(s, false);
    }
    XTestFakeKeyEvent(injector, alt, False, CurrentTime);
    XSync(injector, False);

    X11HoldKeyMonitor monitor;
    Figures holdDown, holdUp;
    if (monitor.start()) {
        QObject::connect(&monitor, &HoldKeyMonitor::pressed, [&] {
            holdDown.ms.push_back((clock.nsecsElapsed() - sentAt) / 1e6);
            fired = true;
            handled();
        });
        QObject::connect(&monitor, &HoldKeyMonitor::released, [&] {
            holdUp.ms.push_back((clock.nsecsElapsed() - sentAt) / 1e6);
            fired = true;
            handled();
        });
        for (int i = 0; i < rounds; ++i) {
            lost += !inject(rightControl, true);
            lost += !inject(rightControl, false);
        }
    } else {
        std::printf("hold key: %s\n", qPrintable(monitor.errorString()));
    }

    down.print("shortcut key-down handler");
    up.print("shortcut key-up handler");
    holdDown.print("hold key pressed");
    holdUp.print("hold key released");
    if (lost > 0)
        std::printf("lost events (no handler within 2 s): %d\n", lost);
    XCloseDisplay(injector);
    return lost > 0 ? 1 : 0;
}
