#pragma once

#include <QObject>

#include <functional>

class Permissions;

// Whether Quillo is trusted for accessibility, kept current for the onboarding: checked once the
// desktop has told its state, and again every time the accessibility bus announces a change. It
// never asks the bus itself, so nothing waits on it. Every check that finds access granted calls
// `bringToFront` (when given): the user who just turned it on in the desktop's settings is brought
// back to Quillo.
class PermissionObserver : public QObject {
    Q_OBJECT
public:
    explicit PermissionObserver(Permissions& permissions, std::function<void()> bringToFront = {},
        QObject* parent = nullptr);

    bool isAccessibilityGranted() const { return m_granted; }
    // Checks now through the application's one trust check (which remembers the result).
    void checkAccessibility();

signals:
    void accessibilityGrantedChanged(bool granted);

private:
    Permissions& m_permissions;
    std::function<void()> m_bringToFront;
    bool m_granted = false;
};
