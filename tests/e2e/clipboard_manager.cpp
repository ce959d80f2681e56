// An outside reader of the clipboard, as a desktop's clipboard manager is: told of every new owner
// of CLIPBOARD (XFixes), it asks that owner for the text (UTF8_STRING) into a window of its own and
// reads it, never taking the clipboard itself. Plain Xlib: the reads are ours to see.
//
//   clipboard_manager
//
// Prints "READY" once it watches, then "READ <bytes>" after each read (an owner that does not
// answer within two seconds is given up, as a manager gives up), until its standard input closes.
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

constexpr int kGiveUpMs = 2000;

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    int fixesEvent = 0, fixesError = 0;
    int major = 5, minor = 0; // the version this client speaks, told to the server before any request
    if (!XFixesQueryExtension(display, &fixesEvent, &fixesError) || !XFixesQueryVersion(display, &major, &minor))
        return 1;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // an owner that went away meanwhile
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Atom property = XInternAtom(display, "QUILLO_TEST_MANAGER_READ", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
        CopyFromParent, CWEventMask, &attributes);
    XFixesSelectSelectionInput(display, window, clipboard,
        XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
            | XFixesSelectionClientCloseNotifyMask);
    XSync(display, False);
    say("READY");

    bool reading = false, again = false, incremental = false;
    double since = 0;
    std::vector<unsigned char> text;
    const auto ask = [&](Time when) {
        reading = true;
        incremental = false;
        text.clear();
        since = nowMs();
        XDeleteProperty(display, window, property);
        XConvertSelection(display, clipboard, utf8, property, window, when);
        XFlush(display);
    };
    const auto finish = [&](bool read) {
        reading = false;
        incremental = false;
        if (read) {
            char line[64];
            std::snprintf(line, sizeof line, "READ %zu", text.size());
            say(line);
        }
        if (again) {
            again = false;
            ask(CurrentTime);
        }
    };
    // Appends the property's contents; false when it holds none (the end of an INCR transfer).
    const auto take = [&]() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &count,
                &after, &data)
            != Success)
            return false;
        const bool some = count > 0;
        if (type == incr) {
            incremental = true; // the parts follow, each announced by a new value of the property
            XFree(data);
            return true;
        }
        if (data && some)
            text.insert(text.end(), data, data + count * size_t(format / 8));
        XFree(data);
        return some;
    };

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == fixesEvent + XFixesSelectionNotify) {
                const auto* notify = reinterpret_cast<const XFixesSelectionNotifyEvent*>(&event);
                if (notify->subtype != XFixesSetSelectionOwnerNotify || notify->owner == None)
                    continue;
                if (reading)
                    again = true;
                else
                    ask(notify->selection_timestamp);
            } else if (event.type == SelectionNotify && reading && !incremental) {
                if (event.xselection.property == None) {
                    finish(false); // refused: nothing read
                    continue;
                }
                take();
                if (!incremental)
                    finish(true);
            } else if (event.type == PropertyNotify && incremental && event.xproperty.state == PropertyNewValue
                && event.xproperty.atom == property) {
                if (!take())
                    finish(true);
            }
        }
        if (reading && nowMs() - since > kGiveUpMs)
            finish(false);
        if (poll(fds, 2, 100) < 0)
            return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
