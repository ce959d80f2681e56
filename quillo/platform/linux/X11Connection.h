#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// Xlib's types by their tags, so that no X header (and its None/Status/Bool macros) leaks into
// Qt code that includes this one.
struct _XDisplay;
union _XEvent;

class QSocketNotifier;

// A private Xlib connection whose events are read inside the Qt event loop. Used by the parts
// that need their own grabs or event selections, apart from Qt's own connection.
class X11Connection : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(_XEvent& event)>;

    // An empty name means $DISPLAY. A connection that cannot be opened is not an error to the
    // caller beyond isOpen() and errorString().
    explicit X11Connection(const QByteArray& displayName, EventHandler handler, QObject* parent = nullptr);
    ~X11Connection() override;

    bool isOpen() const { return m_display != nullptr; }
    _XDisplay* display() const { return m_display; }
    QString errorString() const { return m_error; }

    // Handles every event Xlib has queued. After a round trip (XSync) events may sit in Xlib's
    // queue with nothing left on the socket to wake the notifier: call drainSoon() then.
    void drain();
    void drainSoon();

private:
    _XDisplay* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    EventHandler m_handler;
    QString m_error;
    bool m_drainQueued = false;
};
