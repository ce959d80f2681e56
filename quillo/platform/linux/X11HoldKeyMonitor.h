#pragma once

#include "HoldKeyMonitor.h"

#include <QByteArray>
#include <memory>

class OwnKeyPresses;
class X11Connection;
union _XEvent;

// The hold key through XInput 2 raw key events on the root window (all master devices): they
// arrive whatever window has the focus, need no grab (the key still reaches the focused
// application) and carry no auto-repeat. Its key code, while watched, is told to `ownKeys`: the
// watch of the user's keys does not take the hold key for their typing.
class X11HoldKeyMonitor final : public HoldKeyMonitor {
    Q_OBJECT
public:
    // An empty name means $DISPLAY.
    explicit X11HoldKeyMonitor(const QByteArray& displayName = {}, std::shared_ptr<OwnKeyPresses> ownKeys = {},
        QObject* parent = nullptr);
    ~X11HoldKeyMonitor() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_connection != nullptr; }

protected:
    void keyChanged() override;

private:
    void handleEvent(_XEvent& event);
    void lookUpKeycode();

    QByteArray m_displayName;
    std::shared_ptr<OwnKeyPresses> m_ownKeys;
    std::unique_ptr<X11Connection> m_connection;
    int m_xiOpcode = 0;
    unsigned int m_keycode = 0;
};
