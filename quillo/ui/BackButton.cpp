#include "BackButton.h"

#include "SymbolIcons.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kTarget = 42;
constexpr int kCircle = 32;
constexpr int kPadding = 8; // the platform's default padding around the tap target
}

BackButton::BackButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_animation(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Back"));
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hover = value.toReal();
        update();
    });
}

QSize BackButton::sizeHint() const { return QSize(kTarget + 2 * kPadding, kTarget + 2 * kPadding); }

void BackButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void BackButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void BackButton::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_animation->stop();
    m_animation->setStartValue(m_hover);
    m_animation->setEndValue(hovering ? 1.0 : 0.0);
    m_animation->start();
}

void BackButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = kCircle / 2.0 * (1.0 + 0.1 * m_hover);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 13));
    painter.drawEllipse(centre, radius, radius);
    const int glyph = 14;
    painter.setOpacity(0.5);
    const QPixmap chevron = SymbolIcons::pixmap(QStringLiteral("chevron.left"), Qt::white, glyph, devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - glyph / 2.0, centre.y() - glyph / 2.0), chevron);
}
