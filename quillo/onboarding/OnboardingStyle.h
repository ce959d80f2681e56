#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class QFont;
class QLineEdit;
class QWidget;

// Pieces the onboarding pages share: white text on the dark container, the green accent and the
// rounded single-line field.
namespace OnboardingStyle {

QColor accentGreen(); // #65C466

// A centred, wrapping label in white at `opacity`.
QLabel* label(const QString& text, const QFont& font, qreal opacity = 1.0, QWidget* parent = nullptr);

// The rounded field on white at 10 %, grey outline, 36 px high; its placeholder is also its
// accessible name.
QLineEdit* field(const QString& placeholder, QWidget* parent = nullptr);

// Shows `control` at `opacity` over the container's dark background. A painted veil, not an
// opacity effect: the large buttons carry a shadow effect already, and Qt cannot nest the two.
void setOpacity(QWidget* control, qreal opacity);

// A transparent scroll area with a thin scroll bar.
QString scrollAreaStyle();

} // namespace OnboardingStyle
