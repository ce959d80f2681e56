#pragma once

#include <QObject>

#include <functional>

// What the application may do on this desktop. Values of MicrophoneStatus keep the numbering
// the start-up decision relies on (3 = authorised).
class Permissions : public QObject {
    Q_OBJECT
public:
    enum class MicrophoneStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    using QObject::QObject;
    ~Permissions() override = default;
    // Reading other applications' text and posting key events is possible (no prompt shown). The
    // last state the desktop told: never waits for it.
    virtual bool isAccessibilityTrusted() const = 0;
    // Calls `done` once the desktop has told its accessibility state, or has not within
    // Timings::accessibilityStatusDeadlineMs: at once when it is known, later (from the event loop)
    // otherwise. The caller guards whatever `done` touches.
    virtual void whenAccessibilityKnown(std::function<void()> done) { done(); }
    virtual MicrophoneStatus microphoneStatus() const = 0;

signals:
    // The desktop told a new accessibility state (it may equal the last one): ask again.
    void accessibilityChanged();
};
