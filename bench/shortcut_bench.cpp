// Press-to-handler latency of the global shortcuts and of the hold key, against the running X
// server (run it inside tests/e2e/session.sh or xvfb-run). Keys are injected with XTest from a
// second connection; the time runs from the injection (flushed) to the handler call.
// Goal: median under 5 ms.
#include "BenchFigures.h"
#include "ShortcutSymbols.h"
#include "X11HoldKeyMonitor.h"
#include "X11ShortcutRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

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
    Samples down, up;
    registry.onKeyDown(QStringLiteral("fix"), [&] {
        down << (clock.nsecsElapsed() - sentAt) / 1e6;
        fired = true;
        handled();
    });
    registry.onKeyUp(QStringLiteral("fix"), [&] {
        up << (clock.nsecsElapsed() - sentAt) / 1e6;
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
    Samples holdDown, holdUp;
    if (monitor.start()) {
        QObject::connect(&monitor, &HoldKeyMonitor::pressed, [&] {
            holdDown << (clock.nsecsElapsed() - sentAt) / 1e6;
            fired = true;
            handled();
        });
        QObject::connect(&monitor, &HoldKeyMonitor::released, [&] {
            holdUp << (clock.nsecsElapsed() - sentAt) / 1e6;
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

    down.print("shortcut key-down handler", 5, 3);
    up.print("shortcut key-up handler", 5, 3);
    holdDown.print("hold key pressed", 5, 3);
    holdUp.print("hold key released", 5, 3);
    if (lost > 0)
        std::printf("lost events (no handler within 2 s): %d\n", lost);
    XCloseDisplay(injector);
    return lost > 0 ? 1 : 0;
}
