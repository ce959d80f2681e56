#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// The shared look: text styles, layout constants and colours made from hexadecimal strings.
// Sizes are in pixels (the original points, one to one).
class QPainter;
class QRectF;
class QWidget;

namespace ViewKit {

inline constexpr qreal windowCornerRadius = 28.0;
inline constexpr qreal buttonCornerRadius = 16.0;
inline constexpr int onboardingWindowSize = 520;

// The system font at a pixel size and weight.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont fontSuperTitle(); // 36, bold
QFont fontTitle();      // 24, semibold
QFont fontBodyLarge();  // 18, medium (the rounded design has no counterpart here)
QFont fontBodySmall();  // 13, medium

// "RGB", "RRGGBB" or "AARRGGBB", with non-alphanumerics trimmed at both ends and an optional
// "0x"; any other length gives an almost invisible fallback colour. Never fails.
QColor colorFromHex(const QString& hex);

// Colours of the always-dark overlay surfaces.
QColor panelFill();   // the picker's thick material
QColor hudFill();     // the dark window style's material
QColor footerFill();  // the thin material under the key hints
QColor accentBlue();  // buttons and the selected row
QColor accentGreen(); // "copied" feedback

// The focus ring's outer colour: dark enough that the ring's dark band or its white band meets
// 3:1 against any colour beside it (luminance under 0.067).
QColor focusRingColor();
// Keyboard focus, drawn the same everywhere: a 2 px dark band just inside `rect` and a 2 px white
// band inside that, so that one of the two stands out on a light window, a dark panel and a blue
// button alike. FocusRings lays it over every control that does not paint it itself.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius);
// The dark windows' rim over all of `rect`: a 2 px white line with the window's corners, faint at
// the top (white at 0.2 seen through 0.3) and gone at the bottom.
void paintFadingRim(QPainter& painter, const QRect& rect);

// Puts `content` in `host`'s layout in place of `current` (which is deleted later) and records it.
void replaceContent(QWidget* host, QWidget*& current, QWidget* content);

} // namespace ViewKit
