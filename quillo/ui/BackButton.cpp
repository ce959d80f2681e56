/*
 * Paints a round back button: a faint white circle with a chevron, grown by hover and ringed when
 * it has keyboard focus.
 */
#include "BackButton.h"

#include "SymbolIcons.h"
#include "FocusRings.h"
#include "ViewKit.h"

#include <QPainter>

namespace {
// Side of the square tap target, in px.
constexpr int kTarget = 42;
// Diameter of the drawn circle at rest, in px.
constexpr int kCircle = 32;
constexpr int kPadding = 8; // the platform's default padding around the tap target
}

BackButton::BackButton(QWidget* parent)
    : HoverButton(200, parent)
{
    // 58 px square: the 42 px target plus 8 px of padding on each side.
    setFixedSize(sizeHint());
    setToolTip(tr("Back"));
    setAccessibleName(tr("Back"));
    FocusRings::paintsOwnRing(this);
}

QSize BackButton::sizeHint() const { return QSize(kTarget + 2 * kPadding, kTarget + 2 * kPadding); }

void BackButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Radius 16 at rest and 17.6 when hoverProgress is 1.
    const qreal radius = kCircle / 2.0 * (1.0 + 0.1 * hoverProgress());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 13));
    painter.drawEllipse(centre, radius, radius);
    const int glyph = 14;
    // Only the chevron is drawn at half opacity. The focus ring below restores full opacity.
    painter.setOpacity(0.5);
    const QPixmap chevron = SymbolIcons::pixmap(QStringLiteral("chevron.left"), Qt::white, glyph, devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - glyph / 2.0, centre.y() - glyph / 2.0), chevron);
    if (hasFocus()) {
        painter.setOpacity(1.0);
        // The ring sits 3 px outside the resting circle (38 px across). It uses kCircle, so it
        // does not follow the hover growth.
        const QRectF ring(centre.x() - kCircle / 2.0 - 3, centre.y() - kCircle / 2.0 - 3, kCircle + 6, kCircle + 6);
        ViewKit::paintFocusRing(painter, ring, ring.width() / 2);
    }
}
