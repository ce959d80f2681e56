#pragma once

#include <QIcon>
#include <QImage>

// The tray image: 18 px high (and 36 for dense screens), its width by the drawing's aspect ratio.
// It carries its own contrast (a dark glyph with a light halo), so it is not handed to the desktop
// as a mask to tint.
QImage renderTrayIcon(bool busy, int height);
QIcon trayIcon(bool busy);
