/*
 * Draws a fixed faint ring and, over it, an arc that grows from twelve o'clock clockwise to a full
 * circle, again and again. A looping QVariantAnimation drives the arc's progress through
 * setProgress, which repaints. The first show starts the animation after a delay and with a period
 * taken from Timings. setOpaque swaps the translucent shade for opaque colours on the panel's
 * backing.
 */
#include "RingAnimation.h"

#include "Timings.h"
#include "ViewKit.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

RingAnimation::RingAnimation(QWidget* parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // -1 loops until stopped; each cycle starts again from 0, so the arc empties and redraws.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setProgress(value.toReal()); });
}

QColor RingAnimation::backing()
{
    QColor colour = ViewKit::panelFill();
    colour.setAlpha(255);
    return colour;
}

void RingAnimation::setProgress(qreal progress)
{
    m_progress = qBound(0.0, progress, 1.0);
    update();
}

void RingAnimation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show schedules a start: a later show neither resets the duration nor adds a
    // second timer.
    if (m_drawingStroke)
        return;
    m_drawingStroke = true;
    const Timings& timings = Timings::current();
    m_animation->setDuration(timings.ringAnimationPeriodMs);
    // With the animation as context, the start is dropped if the animation is gone before the
    // delay ends.
    QTimer::singleShot(timings.ringAnimationDelayMs, m_animation, [this] { m_animation->start(); });
}

void RingAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_opaque)
        painter.fillRect(rect(), backing());
    // For the 34×34 size hint: min(28, 34 − 5) = 28, so the circle's top-left sits at (17 − 14, 17
    // − 14) = (3, 3).
    const qreal diameter = ringDiameter(size());
    const QRectF circle(QPointF(width() / 2.0 - diameter / 2, height() / 2.0 - diameter / 2),
        QSizeF(diameter, diameter));

    // A faint shade that reads on light and dark windows alike.
    const QColor base = m_opaque ? QColor(96, 96, 96) : QColor(128, 128, 128, 110);
    painter.setPen(QPen(base, baseLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawEllipse(circle);

    // At progress 0, as at each loop's start, only the base ring is shown.
    if (m_progress <= 0.0)
        return;
    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    gradient.setColorAt(0.0, strawberry().lighter(125));
    gradient.setColorAt(1.0, strawberry());
    painter.setPen(QPen(QBrush(gradient), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    // Qt angles run counter-clockwise from three o'clock: start at twelve, sweep clockwise.
    painter.drawArc(circle, 90 * 16, -qRound(m_progress * 360 * 16));
}
