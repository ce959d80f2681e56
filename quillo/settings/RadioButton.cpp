/*
 * Paints a radio button as a ring, a dot that grows with m_progress, and its text, and moves
 * m_progress between 0 and 1 as the checked state changes. Whether a change animates is decided
 * per click. mousePressEvent records whether the press hit the ring. nextCheckState then publishes
 * that choice as a property on the button group, or on the parent when there is no group, while Qt
 * unchecks the other buttons, and their checkStateSet reads it back. follow either animates from
 * the current progress or jumps to the end value.
 */
#include "RadioButton.h"

#include "FocusRings.h"
#include "ViewKit.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kRing = 16;
constexpr int kDot = 10;
constexpr int kGap = 8;
constexpr int kMargin = 3;                                       // room for the focus ring
constexpr int kSelectionMs = 350;                                // the desktop's default animation
const char* const kAnimatedChange = "radioButtonAnimatedChange"; // on the group, during a change

// Linear mix of each RGB channel: t = 0 gives from, 1 gives to, and 0.5 the midpoint. Alpha is not
// mixed and stays opaque.
QColor blend(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
        float(from.greenF() + (to.greenF() - from.greenF()) * t),
        float(from.blueF() + (to.blueF() - from.blueF()) * t));
}
} // namespace

RadioButton::RadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent)
    , m_animation(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    FocusRings::paintsOwnRing(this);
    m_animation->setDuration(kSelectionMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
}

// The ring plus its margin on both sides, 3 + 16 + 3 = 22 px wide, over the button's full height.
QRect RadioButton::ringArea() const { return QRect(0, 0, 2 * kMargin + kRing, height()); }

void RadioButton::mousePressEvent(QMouseEvent* event)
{
    // Recorded before the base class handles the press, because the click that follows reads it in
    // nextCheckState.
    m_pressedOnRing = ringArea().contains(event->position().toPoint());
    QRadioButton::mousePressEvent(event);
}

void RadioButton::nextCheckState()
{
    // The buttons this click unchecks follow the same way: the group carries the choice (and
    // unchecks them through this same call).
    QObject* carrier = group() ? static_cast<QObject*>(group()) : parentWidget();
    // A valid property means another button of the same carrier is in the middle of its own click,
    // and this call is the base class switching this button along with it.
    const QVariant ongoing = carrier ? carrier->property(kAnimatedChange) : QVariant();
    if (ongoing.isValid()) {
        QRadioButton::nextCheckState();
        follow(ongoing.toBool());
        return;
    }
    const bool animated = m_pressedOnRing;
    // Reset to true so that the next change with no mouse press before it, such as one from the
    // keyboard, animates.
    m_pressedOnRing = true;
    if (carrier)
        carrier->setProperty(kAnimatedChange, animated);
    QRadioButton::nextCheckState(); // a click changes the state without checkStateSet()
    if (carrier)
        carrier->setProperty(kAnimatedChange, QVariant());
    follow(animated);
}

void RadioButton::checkStateSet()
{
    QRadioButton::checkStateSet();
    QObject* carrier = group() ? static_cast<QObject*>(group()) : parentWidget();
    // A change made in code finds no property and jumps straight to its end state.
    follow(carrier && carrier->property(kAnimatedChange).toBool());
}

void RadioButton::follow(bool animated)
{
    const qreal target = isChecked() ? 1.0 : 0.0;
    // An animation already heading to the same end keeps running, so a repeated notification does
    // not restart it.
    if (m_animation->state() == QAbstractAnimation::Running && m_animation->endValue().toReal() == target)
        return;
    m_animation->stop();
    // A hidden button takes the end value at once instead of animating where nothing is seen.
    if (animated && isVisible()) {
        // Starting from the current progress lets a reversed change turn around midway instead of
        // jumping.
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        m_progress = target;
        update();
    }
}

QSize RadioButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QRect textSize = metrics.boundingRect(QRect(), Qt::TextShowMnemonic, text());
    // Width is the margins, ring, gap, text and 2 px: text 100 px wide gives 6 + 16 + 8 + 100 + 2
    // = 132. Height is the taller of the ring and the font's line height, plus both margins.
    return {2 * kMargin + kRing + kGap + textSize.width() + 2, 2 * kMargin + std::max(kRing, metrics.height())};
}

void RadioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x34, 0xC7, 0x59);
    // Half-pixel offsets and a size one pixel smaller put the 1 px outline on whole pixels inside
    // a 16 px square, centred vertically.
    const QRectF ring(kMargin + 0.5, (height() - kRing) / 2.0 + 0.5, kRing - 1, kRing - 1);
    painter.setPen(QPen(blend(QColor(Qt::gray), green, m_progress), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (m_progress > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(green);
        // The dot's radius scales with progress, from 0 up to 5 px.
        painter.drawEllipse(ring.center(), kDot / 2.0 * m_progress, kDot / 2.0 * m_progress);
    }

    QColor textColor = palette().color(QPalette::WindowText);
    // Unchecked text takes the palette's placeholder colour to look dimmed.
    if (!isChecked())
        textColor = palette().color(QPalette::PlaceholderText);
    painter.setPen(textColor);
    const QRect textRect(kMargin + kRing + kGap, 0, width() - kMargin - kRing - kGap, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());

    if (hasFocus())
        ViewKit::paintFocusRing(painter, QRectF(rect()), 4);
}
