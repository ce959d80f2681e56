#pragma once

#include "ShortcutSymbols.h"

#include <QObject>
#include <QString>

// Watches one key held on its own, whatever application has the focus: the push-to-talk key
// (the stand-in for Fn, Right Control by default). The key keeps working in the focused
// application; nothing is grabbed.
//
// Every pressed() is followed by exactly one released(), once per physical press: auto-repeat,
// a second press report and a release without press are dropped. While suspended (our own
// onboarding window is open) nothing is reported; suspending, stopping or changing the key while
// it is held reports the release at once, so a dictation it started never hangs.
//
// The key is also a chord modifier: chordDetected() is emitted (once per hold) when another key
// goes down while it is held, so a dictation started by that press can be cancelled.
class HoldKeyMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HoldKeyMonitor() override = default;

    // Starts watching (again); false with errorString() when keys cannot be watched here.
    virtual bool start() = 0;
    virtual void stop();
    virtual bool isRunning() const = 0;
    QString errorString() const { return m_error; }

    // The X keysym of the hold key.
    void setKey(quint32 keysym);
    quint32 key() const { return m_keysym; }
    QString keyName() const { return ShortcutSymbols::holdKeyName(m_keysym); }

    void suspend();
    void resume();
    bool isSuspended() const { return m_suspended; }
    bool isHeld() const { return m_held; }

signals:
    void pressed();
    void released();
    void chordDetected();

protected:
    // The back-end maps the new key to its key code.
    virtual void keyChanged() {}
    // Back-ends report every press and release of the hold key and every press of another key.
    void deliverHoldKey(bool down);
    void deliverOtherKeyPress();
    void setErrorString(const QString& error) { m_error = error; }
    void releaseIfHeld();

private:
    quint32 m_keysym = ShortcutSymbols::RightControlKeysym;
    bool m_suspended = false;
    bool m_held = false;
    bool m_chord = false;
    QString m_error;
};
