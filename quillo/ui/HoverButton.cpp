/*
 * Fades a button's hover level between 0 and 1. Enter and leave events flip the hovering flag,
 * which restarts one eased animation toward the new end, and each step stores the level and
 * repaints.
 */
#include "HoverButton.h"

#include <QVariantAnimation>

HoverButton::HoverButton(int fadeMs, QWidget* parent)
    : QAbstractButton(parent)
    , m_animation(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    m_animation->setDuration(fadeMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hover = value.toReal();
        update();
    });
}

void HoverButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void HoverButton::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_animation->stop();
    // Starting from the current level lets a leave during a fade-in turn back from where it stood.
    m_animation->setStartValue(m_hover);
    m_animation->setEndValue(hovering ? 1.0 : 0.0);
    m_animation->start();
}
