// A clipboard owner that hands a big text over slowly, as a busy application does: plain Xlib, so
// that the pace of the incremental transfer is ours to set.
//
//   slow_clipboard_owner --bytes N [--chunk BYTES] [--interval MS] [--stall-after CHUNKS] [--busy-ms MS]
//
// Owns CLIPBOARD with N bytes of text (offered as UTF8_STRING), sent in chunks of --chunk bytes
// (INCR), each --interval ms after the reader asked for it; with --stall-after it stops answering
// after that many chunks. With --busy-ms the first reader's request for the text keeps it busy that
// long before it answers anything (as an application preparing a big content for a clipboard
// manager is), saying "BUSY" as it begins. Its window carries its pid, as a toolkit's windows do.
// Prints "READY <sha1 of the text>" once it owns the clipboard, then runs until its standard input
// closes.
#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// One reader's transfer in progress.
struct Transfer {
    Window requestor = None;
    Atom property = None;
    qsizetype offset = 0;
    int chunks = 0;
    double dueMs = -1; // when the next chunk goes out; -1: waiting for the reader to take the last one
    bool done = false;
};

} // namespace

int main(int argc, char** argv)
{
    qsizetype bytes = 0, chunk = 256 * 1024;
    int intervalMs = 0, stallAfter = -1, busyMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--bytes"))
            bytes = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--chunk"))
            chunk = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--interval"))
            intervalMs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--stall-after"))
            stallAfter = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--busy-ms"))
            busyMs = std::atoi(argv[i + 1]);
    }
    QByteArray text(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i)
        text[i] = (i % 64 == 63) ? '\n' : char('a' + i % 26);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // a reader whose window went away
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const long pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&pid), 1);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window)
        return 1;
    std::printf("READY %s\n", QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().constData());
    std::fflush(stdout);

    Transfer transfer;
    const auto sendChunk = [&] {
        const qsizetype n = qMin(chunk, bytes - transfer.offset);
        XChangeProperty(display, transfer.requestor, transfer.property, utf8, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(text.constData() + transfer.offset), int(n));
        transfer.offset += n;
        transfer.done = n == 0; // the empty chunk ends it
        ++transfer.chunks;
        transfer.dueMs = -1;
        XFlush(display);
    };

    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent answer{};
                answer.type = SelectionNotify;
                answer.requestor = request.requestor;
                answer.selection = request.selection;
                answer.target = request.target;
                answer.time = request.time;
                answer.property = request.property;
                if (request.target == targets) {
                    const Atom offered[] = {targets, utf8};
                    XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
                } else if (request.target == utf8) {
                    if (busyMs > 0) {
                        std::printf("BUSY\n");
                        std::fflush(stdout);
                        // Busy for another reader: nothing else is answered meanwhile (alive, asleep).
                        timespec busy{busyMs / 1000, long(busyMs % 1000) * 1000000L};
                        nanosleep(&busy, nullptr);
                        busyMs = 0;
                    }
                    // Always incremental, one reader at a time: the reader deletes each chunk to ask for the next.
                    XSelectInput(display, request.requestor, PropertyChangeMask);
                    const long size = long(bytes);
                    XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
                    transfer = Transfer{request.requestor, request.property};
                } else {
                    answer.property = None;
                }
                XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
                XFlush(display);
            } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete
                && event.xproperty.window == transfer.requestor && event.xproperty.atom == transfer.property
                && !transfer.done) {
                if (stallAfter < 0 || transfer.chunks < stallAfter)
                    transfer.dueMs = nowMs() + intervalMs;
            }
        }
        int timeout = -1;
        if (transfer.dueMs >= 0)
            timeout = qMax(0, int(transfer.dueMs - nowMs()));
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0)
            return 1;
        if (fds[1].revents) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
        if (transfer.dueMs >= 0 && nowMs() >= transfer.dueMs)
            sendChunk();
    }
    XCloseDisplay(display);
    return 0;
}
