#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a popover attached to the tray icon goes: on the icon's screen, centred on the icon,
// below it when the icon is in the screen's upper half (a top panel), above it otherwise, and
// kept inside the screen's usable area horizontally.
namespace PopoverPlacement {

struct Screen {
    QRect geometry;  // the whole screen
    QRect available; // without the panels
};

inline constexpr int gap = 4;

// The popover's top-left corner. An icon whose place is unknown (an empty rectangle, as a
// StatusNotifier host gives) puts the popover at the top right of the first screen's usable area.
QPoint position(const QRect& icon, const QSize& size, const QList<Screen>& screens);

// The desktop's screens, the primary one first.
QList<Screen> desktopScreens();

} // namespace PopoverPlacement
