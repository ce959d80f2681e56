#pragma once

#include "WindowSystem.h"

#include <QObject>
#include <QSet>

#include <memory>

class OwnKeyPresses;
class X11Connection;
class X11UserMoves;

// Windows through the window manager's EWMH properties on the root window.
class X11WindowSystem final : public QObject, public WindowSystem {
    Q_OBJECT
public:
    // `ownKeys` tells the user's key presses from ours; without it every key is taken for the user's.
    explicit X11WindowSystem(std::shared_ptr<X11Connection> connection, std::shared_ptr<OwnKeyPresses> ownKeys = {},
        QObject* parent = nullptr);
    ~X11WindowSystem() override;

    bool isAvailable() const override;
    QString errorString() const override;
    std::optional<WindowInfo> activeWindow() override;
    quint64 activeWindowId() override;
    bool windowExists(quint64 window) override;
    void activate(quint64 window, std::function<void(bool activated)> done) override;
    QList<WindowInfo> applicationWindows() override;
    void showOnAllDesktops(quint64 ownWindow) override;
    void takeKeyboardFocus(quint64 ownWindow) override;
    void setTakesFocus(quint64 ownWindow, bool takes) override;
    std::optional<QPoint> pointerPosition() override;
    // XInput 2 raw button presses on the root window, on a connection of each watch's own; a catch-up
    // is a round trip there.
    std::unique_ptr<PointerPressWatch> watchPointerPresses(std::function<void()> pressed) override;
    // XInput 2 raw key presses and releases on the root window (releases to follow the modifiers
    // held, which raw events do not carry) and the root's _NET_ACTIVE_WINDOW, on one connection of
    // their own that every watch shares (X11UserMoves).
    std::unique_ptr<QObject> watchUserMoves(std::function<void(UserMove)> moved) override;

    // Window classes of terminal emulators, lower case.
    static const QSet<QString>& terminalClasses();

public:
    bool hasCompositingManager() override;
    // The X shape extension's bounding shape.
    bool setWindowShape(quint64 ownWindow, const QRegion& shape) override;

private:
    // Xlib's Window and Atom are unsigned long; Xlib stays out of this header (its macros clash with Qt's).
    WindowInfo describe(unsigned long window);
    bool isNormalWindow(unsigned long window);
    unsigned long atom(const char* name);

    std::shared_ptr<X11Connection> m_connection;
    std::shared_ptr<OwnKeyPresses> m_ownKeys;
    std::shared_ptr<X11UserMoves> m_userMoves; // opened at the first watch
    struct _XDisplay* m_display = nullptr;
};
