#pragma once

#include <QtGlobal>

class QWidget;
class WindowSystem;

// A frameless window that paints itself rounded on a clear background shows black corners when no
// compositing manager draws transparency: it is then cut to its rounded shape, as the picker's
// panels are (FloatingPanel), and kept so through every resize. `windows` is asked once whether a
// compositing manager runs (null: one is taken to run).
namespace RoundedWindowMask {

void install(QWidget* window, qreal radius, WindowSystem* windows);

} // namespace RoundedWindowMask
