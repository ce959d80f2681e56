/*
 * Draws and drives one clickable row of a prompt list: a white icon and a plain-text title side by
 * side over a rounded background that the row paints itself. Hovering starts a 200 ms animation
 * whose value, from 0 to 1, is stored in m_hover and repainted, so the gray highlight fades in and
 * out. Selection switches the fill to the accent blue at once. A left-button release inside the
 * row emits the row's index, and the owner decides what selecting or running means.
 */
#include "PromptRow.h"

#include "SymbolIcons.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

PromptRow::PromptRow(int index, const QString& title, const QString& symbolName, QWidget* parent)
    : QWidget(parent)
    , m_index(index)
    , m_title(title)
    , m_symbolName(SymbolIcons::has(symbolName) ? symbolName : fallbackSymbol)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
    , m_animation(new QVariantAnimation(this))
{
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    m_icon->setFixedWidth(24);
    m_icon->setAlignment(Qt::AlignCenter);
    // The icon is rendered once, at the pixel ratio the widget has while it is being built.
    m_icon->setPixmap(SymbolIcons::pixmap(m_symbolName, Qt::white, 15, devicePixelRatioF()));
    m_label->setFont(ViewKit::systemFont(13));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(title);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);
    row->addWidget(m_icon);
    row->addWidget(m_label, 1);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step stores the current fade in m_hover and repaints; paintEvent reads it
    // from there.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hover = value.toReal();
        update();
    });
}

void PromptRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void PromptRow::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // The fade restarts from the current m_hover rather than from 0 or 1, so a reversal mid-fade
    // continues from where the highlight is: leaving at 0.4 fades from 0.4 to 0 over a fresh 200
    // ms.
    m_animation->stop();
    m_animation->setStartValue(m_hover);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

void PromptRow::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void PromptRow::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void PromptRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release whose point is still inside the row counts, so pressing and then
    // dragging out of the row cancels the tap; other releases go to QWidget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(m_index);
    else
        QWidget::mouseReleaseEvent(event);
}

void PromptRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    if (m_selected) {
        QColor blue = ViewKit::accentBlue();
        blue.setAlphaF(0.8);
        painter.fillPath(shape, blue);
        return;
    }
    // Alpha 51 is 20% black. The gray overlay's alpha scales with the fade: at m_hover 1 it is
    // qRound(76.5) = 77, and at 0.5 it is 38.
    painter.fillPath(shape, QColor(0, 0, 0, 51));
    // The hover highlight lies over the row's own background, never on the selected row.
    if (m_hover > 0)
        painter.fillPath(shape, QColor(142, 142, 147, qRound(255 * 0.3 * m_hover)));
}
