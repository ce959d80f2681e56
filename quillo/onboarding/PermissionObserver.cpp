#include "PermissionObserver.h"

#include "AccessibilityPermission.h"
#include "Permissions.h"

#include <QPointer>

PermissionObserver::PermissionObserver(Permissions& permissions, QObject* parent)
    : QObject(parent)
    , m_permissions(permissions)
{
    connect(&permissions, &Permissions::accessibilityChanged, this, &PermissionObserver::checkAccessibility);
    QPointer<PermissionObserver> self(this);
    permissions.whenAccessibilityKnown([self] {
        if (self)
            self->checkAccessibility();
    });
}

void PermissionObserver::checkAccessibility()
{
    const bool granted = checkAccessibilityPermission(m_permissions);
    if (granted == m_granted)
        return;
    m_granted = granted;
    emit accessibilityGrantedChanged(granted);
}
