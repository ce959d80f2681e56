/*
 * Paints a full-width rounded button by hand: a fill in the given colour, a hover overlay, a rim
 * light, a centred title with an optional dimmer subtitle, and its own focus ring. The base
 * class's hoverProgress() drives both the brightening and a slight growth about the centre, and
 * changeEvent keeps the drop shadow in step with the enabled state.
 */
#include "OnboardingButton.h"

#include "FocusRings.h"
#include "ViewKit.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {
// Used both as the fixed height and in sizeHint, so the two always agree.
constexpr int kHeight = 56;
constexpr int kHoverMs = 250;
}

OnboardingButton::OnboardingButton(const QString& title, const QString& subtitle, const QColor& background,
    QWidget* parent)
    : HoverButton(kHoverMs, parent)
    , m_subtitle(subtitle)
    , m_background(background)
{
    setText(title);
    // Marks the button as drawing its own focus ring, which paintEvent does last, so FocusRings
    // does not lay a second one over it.
    FocusRings::paintsOwnRing(this);
    // The subtitle is only painted, not a child widget, so this is how assistive tools get it.
    setAccessibleDescription(subtitle);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.1)));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

QSize OnboardingButton::sizeHint() const { return QSize(240, kHeight); }

void OnboardingButton::changeEvent(QEvent* event)
{
    HoverButton::changeEvent(event);
    // The drop shadow lifts a button that can be pressed; a disabled one lies flat.
    if (event->type() == QEvent::EnabledChange && graphicsEffect())
        graphicsEffect()->setEnabled(isEnabled());
}

void OnboardingButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Grow about the centre; the widget keeps its size, so the unscaled shape leaves room for 2 %.
    const qreal scale = (1.0 + 0.02 * hoverProgress()) / 1.02;
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const qreal radius = ViewKit::buttonCornerRadius;
    const QRectF shape = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(shape, radius, radius);
    // Clipping to the rounded shape keeps the plain rectangle fills below from showing square
    // corners.
    painter.setClipPath(clip);
    if (!isEnabled()) {
        // Disabled: no fill, a dashed outline and dimmed (still readable) text, so it never looks
        // like a button that can be pressed.
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1.5, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 with a radius 1 smaller, so the 1.5 px dashed pen stays within the clip and
        // follows its curve.
        painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        painter.setPen(QColor(255, 255, 255, 166));
        painter.setFont(ViewKit::fontBodyLarge());
        painter.drawText(shape, Qt::AlignCenter, text());
        return;
    }
    painter.fillRect(shape, m_background);
    painter.fillRect(shape, QColor(255, 255, 255, qRound(255 * 0.12 * hoverProgress())));

    // Rim light: gray at 0.5 seen through a white 0.4 → 0 fade from the top.
    QLinearGradient fade(0, 0, 0, height());
    fade.setColorAt(0.0, QColor(128, 128, 128, qRound(255 * 0.5 * 0.4)));
    fade.setColorAt(1.0, QColor(128, 128, 128, 0));
    painter.setPen(QPen(QBrush(fade), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);

    painter.setPen(Qt::white);
    const QFont titleFont = ViewKit::fontBodyLarge();
    const QFont subtitleFont = ViewKit::fontBodySmall();
    const int titleHeight = QFontMetrics(titleFont).height();
    // The extra 2 pixels are the gap between title and subtitle; with no subtitle the block is the
    // title alone, so the title centres vertically.
    const int subtitleHeight = m_subtitle.isEmpty() ? 0 : QFontMetrics(subtitleFont).height() + 2;
    // Example: with a 22 px title line and a 16 px subtitle line, top = (56 - 22 - 18) / 2 = 8.
    const qreal top = (height() - titleHeight - subtitleHeight) / 2.0;
    painter.setFont(titleFont);
    painter.drawText(QRectF(0, top, width(), titleHeight), Qt::AlignCenter, text());
    if (!m_subtitle.isEmpty()) {
        painter.setFont(subtitleFont);
        painter.setOpacity(0.5);
        painter.drawText(QRectF(0, top + titleHeight + 2, width(), subtitleHeight - 2), Qt::AlignCenter, m_subtitle);
    }
    if (hasFocus()) {
        // The subtitle left the opacity at 0.5, and the rounded clip would trim the ring's outer
        // band.
        painter.setOpacity(1.0);
        painter.setClipping(false);
        ViewKit::paintFocusRing(painter, shape, radius);
    }
}
