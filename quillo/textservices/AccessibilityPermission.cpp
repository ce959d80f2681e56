/*
 * Asks the permissions object whether accessibility is trusted, logs the answer, stores it under
 * "permissionGranted" and returns it.
 */
#include "AccessibilityPermission.h"

#include "UserDefaults.h"
#include "Permissions.h"
#include "SettingsKeys.h"

#include <QDebug>

bool checkAccessibilityPermission(const Permissions& permissions)
{
    const bool trusted = permissions.isAccessibilityTrusted();
    qInfo() << "Accesibility:" << trusted;
    UserDefaults::standard().setBool(SettingsKeys::permissionGranted, trusted);
    return trusted;
}
