#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QRegion;

// A top-level window of another application, as the window manager knows it.
struct WindowInfo {
    quint64 id = 0;   // 0: no window
    qint64 pid = 0;   // 0: unknown
    QString appName;  // the application's display name, empty when unknown
    QString bundleId; // a stable application identifier (the window class)
    QString title;
    QRect frame;              // where its content is on the screen (root coordinates); empty when unknown
    bool isTerminal = false;  // a terminal emulator: no copy chord, its own paste key
    bool takesNoText = false; // its focused element takes no text, as accessibility told a capture there

    bool isValid() const { return id != 0; }
};

// A watch of pointer presses (WindowSystem::watchPointerPresses): they are told until it is destroyed.
class PointerPressWatch : public QObject {
public:
    // Tells, before it returns, every press made before this call that is not told yet. Presses come
    // apart from keys: a key handled now may be ahead of a click the user made before it. A round
    // trip: only where that order decides.
    virtual void catchUp() = 0;
};

// The desktop's windows: which one is active, bringing one to the front, and the windows of the
// regular applications. Answers are read from the window manager when asked, never cached.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // False when the display cannot be reached; errorString() says why.
    virtual bool isAvailable() const = 0;
    virtual QString errorString() const = 0;

    // The window the user works in; nothing when none is active (or the display is gone).
    virtual std::optional<WindowInfo> activeWindow() = 0;
    virtual quint64 activeWindowId() = 0;
    virtual bool windowExists(quint64 window) = 0;

    // Asks the window manager to activate the window; done(true) once it is the active window,
    // done(false) when that did not happen within Timings::activationDeadlineMs. done is never
    // called inside this call.
    virtual void activate(quint64 window, std::function<void(bool activated)> done) = 0;

    // Asks the window manager to show one of our own windows on every workspace, also before it
    // is first mapped.
    virtual void showOnAllDesktops(quint64 ownWindow) = 0;

    // Gives the keyboard to one of our own windows that the window manager already takes for the
    // active one, so would not give it again (a window of another process embedded in it held
    // it), or to such an embedded window, which the window manager does not know.
    virtual void takeKeyboardFocus(quint64 ownWindow) = 0;

    // Whether the window manager may give the keyboard to one of our own windows. One that may not
    // is passed over when another window closes and a click does not focus it (the press still
    // reaches it); its owner lets it take the keyboard once the user asks for it. Holds from
    // before the window is mapped too.
    virtual void setTakesFocus(quint64 ownWindow, bool takes) = 0;

    // A compositing manager runs: translucent windows can show what is behind them.
    virtual bool hasCompositingManager() = 0;

    // Cuts one of our own windows, already created, to `shape` in its device pixels: finer than a
    // widget's mask, which a scaled display rounds to whole logical pixels. False when this window
    // system cannot; the caller then falls back on the widget's mask.
    virtual bool setWindowShape(quint64 ownWindow, const QRegion& shape)
    {
        (void)ownWindow;
        (void)shape;
        return false;
    }

    // Normal windows of other applications (never this process's own), in the window manager's order.
    virtual QList<WindowInfo> applicationWindows() = 0;

    // Where the pointer is now, in root coordinates (as WindowInfo::frame); nothing when unknown.
    virtual std::optional<QPoint> pointerPosition() { return std::nullopt; }

    // Calls pressed() for every pointer button press on the desktop (no wheel: a scroll is no click),
    // in whatever window, until the returned watch is destroyed. Nothing is grabbed: the press still
    // reaches its window. Null when presses elsewhere cannot be seen (then only our own windows'
    // presses are known).
    virtual std::unique_ptr<PointerPressWatch> watchPointerPresses(std::function<void()> pressed)
    {
        (void)pressed;
        return nullptr;
    }

    // What the user does on the desktop that a wait on their behalf must hear at once.
    enum class UserMove {
        // A key the user typed: not a modifier alone, nor the echo of a chord of ours, nor one of our
        // shortcuts or the hold key (OwnKeyPresses tells them apart).
        KeyTyped,
        EscapeTyped,         // the same, Escape: a cancel
        ActiveWindowChanged, // the active window changed (activeWindowId() tells which it is now)
        PointerPressed,      // a pointer button pressed (no wheel): a click may copy or select
    };
    // Calls moved() at every such move, in whatever window, until the returned watch is destroyed.
    // Nothing is grabbed: the key still reaches its window. Null when neither can be seen.
    virtual std::unique_ptr<QObject> watchUserMoves(std::function<void(UserMove)> moved)
    {
        (void)moved;
        return nullptr;
    }
};
