/*
 * Tracks whether accessibility is granted by checking again on each change signal and once the
 * permission state is first known. It emits only when the result differs from the last one.
 */
#include "PermissionObserver.h"

#include "AccessibilityPermission.h"
#include "Permissions.h"

#include <QPointer>

PermissionObserver::PermissionObserver(Permissions& permissions, std::function<void()> bringToFront, QObject* parent)
    : QObject(parent)
    , m_permissions(permissions)
    , m_bringToFront(std::move(bringToFront))
{
    connect(&permissions, &Permissions::accessibilityChanged, this, &PermissionObserver::checkAccessibility);
    QPointer<PermissionObserver> self(this);
    // The QPointer guards the callback, which may run after the observer is gone.
    permissions.whenAccessibilityKnown([self] {
        if (self)
            self->checkAccessibility();
    });
}

void PermissionObserver::checkAccessibility()
{
    const bool granted = checkAccessibilityPermission(m_permissions);
    const bool changed = granted != m_granted;
    m_granted = granted;
    if (changed)
        emit accessibilityGrantedChanged(granted);
    // This runs on every check that finds access granted, not only on changes.
    if (granted && m_bringToFront)
        m_bringToFront();
}
