#pragma once

#include <QtGlobal>

class QWidget;

// A frameless window that paints itself rounded on a clear background shows black corners when no
// compositing manager draws transparency: it is then cut to its rounded shape, as the picker's
// panels are (FloatingPanel), and kept so through every resize.
namespace RoundedWindowMask {

void install(QWidget* window, qreal radius);

} // namespace RoundedWindowMask
