// An outside reader of the clipboard, as a desktop's clipboard manager is: told of every new owner
// of CLIPBOARD (XFixes), it asks that owner for the text (UTF8_STRING) into a window of its own and
// reads it, never taking the clipboard itself. Plain Xlib: the reads are ours to see.
//
//   clipboard_manager [--hints]
//
// Prints "READY" once it watches, then "READ <bytes>" after each read (an owner that does not
// answer within two seconds is given up, as a manager gives up), until its standard input closes.
// With --hints it reads no text: it asks each new owner for its targets, and for the password
// manager's mark when one is offered, as Klipper and CopyQ do before they keep a text, and prints
// "HINT <the mark's value>" ("HINT -" without one).
#include <cstdio>
#include <cstring>
#include <string>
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

int main(int argc, char** argv)
{
    const bool hints = argc > 1 && std::strcmp(argv[1], "--hints") == 0;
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
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom hint = XInternAtom(display, "x-kde-passwordManagerHint", False);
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
    Atom asked = None; // the target asked for now
    double since = 0;
    std::vector<unsigned char> text;
    const auto convert = [&](Atom target, Time when) {
        asked = target;
        XDeleteProperty(display, window, property);
        XConvertSelection(display, clipboard, target, property, window, when);
        XFlush(display);
    };
    const auto ask = [&](Time when) {
        reading = true;
        incremental = false;
        text.clear();
        since = nowMs();
        convert(hints ? targets : utf8, when);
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
            } else if (event.type == SelectionNotify && reading && !incremental && hints) {
                if (asked == targets) {
                    bool marked = false;
                    Atom type = None;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    if (event.xselection.property != None
                        && XGetWindowProperty(display, window, property, 0, 4096, True, XA_ATOM, &type, &format, &count,
                               &after, &data)
                            == Success
                        && data && format == 32) {
                        const auto* offered = reinterpret_cast<const Atom*>(data); // Xlib hands 32-bit items as longs
                        for (unsigned long i = 0; i < count; ++i)
                            marked = marked || offered[i] == hint;
                    }
                    if (data)
                        XFree(data);
                    if (marked) {
                        convert(hint, CurrentTime);
                        continue;
                    }
                }
                text.clear();
                if (asked == hint && event.xselection.property != None)
                    take();
                const std::string value = text.empty() ? "-" : std::string(text.begin(), text.end());
                say(("HINT " + value).c_str());
                finish(false);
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
