#pragma once

#include <QtGlobal>

#include <functional>

class QRegion;
class QWidget;
class WindowSystem;

// A frameless window that paints itself rounded on a clear background shows black corners when no
// compositing manager draws transparency: it is then cut to its rounded shape, as the picker's
// panels are (FloatingPanel), and kept so through every resize. The cut is made in device pixels
// where the window system can (a widget's mask is rounded to whole logical pixels: steps of a
// pixel and a half at a 1.5 scale), else by the widget's mask. `windows` is asked once whether a
// compositing manager runs (null: one is taken to run).
namespace RoundedWindowMask {

void install(QWidget* window, qreal radius, WindowSystem* windows);

// Cuts `window` to `shapeAt(scale)`, a region in pixels of that scale: in its device pixels once it
// exists on the display and the window system can (null: it cannot), else by its widget's mask.
void cut(QWidget* window, WindowSystem* windows, const std::function<QRegion(qreal scale)>& shapeAt);

} // namespace RoundedWindowMask
