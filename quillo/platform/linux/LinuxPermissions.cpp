#include "LinuxPermissions.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QVariant>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

bool LinuxPermissions::isAccessibilityTrusted() const
{
    return accessibilityBusEnabled() && xTestAvailable();
}

bool LinuxPermissions::accessibilityBusEnabled()
{
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    if (!status.isValid())
        return false;
    status.setTimeout(500);
    const QDBusReply<QVariant> reply = status.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"),
        QStringLiteral("IsEnabled"));
    return reply.isValid() && reply.value().toBool();
}

bool LinuxPermissions::xTestAvailable()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool present = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    XCloseDisplay(display);
    return present;
}
