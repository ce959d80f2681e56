#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Every top-level window opens whole on the screen it is on: its minimum size never exceeds the
// screen's available area, and each time it is shown its frame is shrunk and moved into that area.
namespace WindowFit {

// Where a frame goes in `area`: no larger than the area, moved the least distance to lie inside it.
QRect fitted(const QRect& frame, const QRect& area);

// Keeps the window fitted from now on: each show (and each change of screen) clamps its minimum
// size to the available area and brings its frame inside. Safe to call more than once.
void keepOnScreen(QWidget* window);

// Fits the window now, as a show does.
void fitNow(QWidget* window);

// The frame the window system is expected to add around the window: the real one once known,
// else a title bar's height for a decorated window.
QMargins expectedFrameMargins(const QWidget* window);

} // namespace WindowFit
