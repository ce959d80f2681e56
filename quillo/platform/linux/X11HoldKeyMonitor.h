#pragma once

#include "HoldKeyMonitor.h"

#include <QByteArray>
#include <memory>

class X11Connection;
union _XEvent;

// The hold key through XInput 2 raw key events on the root window (all master devices): they
// arrive whatever window has the focus, need no grab (the key still reaches the focused
// application) and carry no auto-repeat.
class X11HoldKeyMonitor final : public HoldKeyMonitor {
    Q_OBJECT
public:
    // An empty name means $DISPLAY.
    explicit X11HoldKeyMonitor(const QByteArray& displayName = {}, QObject* parent = nullptr);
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
    std::unique_ptr<X11Connection> m_connection;
    int m_xiOpcode = 0;
    unsigned int m_keycode = 0;
};
