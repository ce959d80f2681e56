#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Window frames kept across runs under a user-defaults key, as "x y width height" in global
// coordinates. The dashboard and onboarding windows share one (the onboarding saves it, but opens
// centred on its screen).
namespace WindowFrames {

void save(const QWidget* window, const QString& key);
// The saved frame moved whole into the screen that shows most of it, or an empty rectangle when
// none is saved, it cannot be read or no screen shows any of it.
QRect saved(const QString& key);
// Applies the saved frame to the window (its minimum and maximum size still hold; a window held to
// another size is centred where the frame was); false when there is none.
bool restore(QWidget* window, const QString& key);

} // namespace WindowFrames
