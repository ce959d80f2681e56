/*
 * Computes a popover's top-left corner from the icon's rectangle, choosing the screen that holds
 * the icon's centre and clamping the popover to it. desktopScreens supplies the list in the order
 * position relies on, with the primary screen first.
 */
#include "PopoverPlacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace PopoverPlacement {

QPoint position(const QRect& icon, const QSize& size, const QList<Screen>& screens)
{
    // With no screens nothing can be clamped: the popover is centred under a known icon,
    // unclamped.
    if (screens.isEmpty())
        return icon.isEmpty() ? QPoint() : QPoint(icon.center().x() - size.width() / 2, icon.bottom() + 1 + gap);
    const Screen* screen = &screens.first();
    if (!icon.isEmpty()) {
        for (const Screen& candidate : screens) {
            if (candidate.geometry.contains(icon.center())) {
                screen = &candidate;
                break;
            }
        }
    }
    const QRect area = screen->available.isEmpty() ? screen->geometry : screen->available;
    if (icon.isEmpty())
        return QPoint(area.right() + 1 - size.width() - gap, area.top() + gap);

    // Only an icon strictly above the centre line counts as upper half; one exactly on it gets the
    // popover above.
    const bool below = icon.center().y() < screen->geometry.center().y();
    int x = icon.center().x() - size.width() / 2;
    int y = below ? icon.bottom() + 1 + gap : icon.top() - gap - size.height();
    // Inside the screen: the usable area across, the whole screen up and down (the icon's own
    // panel is outside the usable area, and the popover sits next to it).
    x = qBound(area.left(), x, qMax(area.left(), area.right() + 1 - size.width()));
    // qMax keeps the range valid when the popover is taller than the screen: it is then pinned to
    // the top.
    y = qBound(screen->geometry.top(), y, qMax(screen->geometry.top(), screen->geometry.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

QList<Screen> desktopScreens()
{
    QList<Screen> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens << Screen{primary->geometry(), primary->availableGeometry()};
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens << Screen{screen->geometry(), screen->availableGeometry()};
    }
    return screens;
}

} // namespace PopoverPlacement
