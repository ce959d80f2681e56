#pragma once

#include "Shortcut.h"

#include <QObject>
#include <functional>

class QKeyEvent;

// One key event of this application, as a local monitor reports it.
struct LocalKeyEvent {
    enum class Type {
        KeyDown,
        KeyUp,
        ModifiersChanged, // a modifier key or the hold key went down or up
    };
    Type type = Type::KeyDown;
    int key = 0;                 // the Qt key of the event
    ShortcutModifiers modifiers; // held after this event
    bool isHoldKey = false;      // the event is a press or a release of the hold key
    bool holdKeyDown = false;    // the hold key is held after this event
    bool isAutoRepeat = false;
};

// Watches the key events of this application's own windows before the focused widget sees them:
// the onboarding's practice pages listen here while the global shortcuts and the global hold-key
// monitor are off. Each event is reported once, where it enters its window; the handler returns
// true to swallow it.
//
// The hold key (Right Ctrl unless configured otherwise) is recognised by its X keysym, so it is
// told apart from the other Ctrl key.
class LocalKeyMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(const LocalKeyEvent&)>;

    explicit LocalKeyMonitor(Handler handler, QObject* parent = nullptr);
    ~LocalKeyMonitor() override;

    void start();
    void stop();
    bool isRunning() const { return m_running; }

    void setHoldKey(quint32 keysym) { m_holdKeysym = keysym; }
    quint32 holdKey() const { return m_holdKeysym; }

    // The report of a Qt key event; `holdKeyWasDown` is the hold key's state before it.
    static LocalKeyEvent translate(const QKeyEvent& event, quint32 holdKeysym, bool holdKeyWasDown);
    static ShortcutModifiers modifiersOf(Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
    quint32 m_holdKeysym;
    bool m_holdKeyDown = false;
    bool m_running = false;
};
