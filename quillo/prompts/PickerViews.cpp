/*
 * Supplies the small painted widgets the prompt picker is built from: a close button, a label that
 * elides, the custom-prompt row, a pulsing reply badge, footer key hints, a spinner with a failure
 * text, and a copy button. Most of them draw themselves in paintEvent with fixed white or gray
 * colours on a dark background instead of following the palette. The textPalette helper is how
 * their labels get those colours. The spinner and the pulse are driven by a timer and by an
 * animation.
 */
#include "PickerViews.h"

#include "Timings.h"
#include "SymbolIcons.h"
#include "FocusRings.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
const QColor kGray(142, 142, 147);

// Sets both WindowText and Text, so the colour applies to labels and to any widget that paints
// with the Text role.
QPalette textPalette(const QColor& color)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    return palette;
}
} // namespace

// CloseButton

CloseButton::CloseButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(QStringLiteral("Close"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // a click must not take the keyboard from the text field
    FocusRings::paintsOwnRing(this);
    setFixedSize(sizeHint());
}

// A 16 px symbol with 4 px on each side gives 24 px, so the button is 24 × 24.
QSize CloseButton::sizeHint() const { return QSize(16 + 4 + 4, 24); }

void CloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = 16;
    // At 24 × 24 the symbol's origin is (6, 4): centred horizontally and then moved 2 px to the
    // right, centred vertically.
    const QPointF origin((width() - side) / 2.0 + 2, (height() - side) / 2.0);
    // Hover or focus raises the symbol from 60% to 85% opacity.
    painter.setOpacity(underMouse() || hasFocus() ? 0.85 : 0.6);
    painter.drawPixmap(origin,
        SymbolIcons::pixmap(QStringLiteral("xmark.circle.fill"), Qt::white, side, devicePixelRatioF()));
    painter.setOpacity(1.0);
    if (hasFocus())
        ViewKit::paintFocusRing(painter, QRectF(origin - QPointF(3, 3), QSizeF(side + 6, side + 6)), (side + 6) / 2.0);
}

// ElidedLabel

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const
{
    // The text is elided against the contents width, not the full widget width, so margins and
    // indents are left out. A text that fits comes back unchanged.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Any width will do: what does not fit is elided.
QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // paintEvent paints shownText() rather than text(), so the full text stays in text() while
    // only the elided form is drawn.
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// CustomPromptView

CustomPromptView::CustomPromptView(bool isReplyMode, QWidget* parent)
    : QWidget(parent)
    , m_row(new QWidget(this))
    , m_text(new ElidedLabel(m_row))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(5, 0, 5, 0);
    row->setSpacing(6);
    // The row's 30 px minimum height gives the rounded background drawn in paintEvent a fixed
    // minimum size.
    m_row->setMinimumHeight(30);
    // The leading icon appears only outside reply mode. The caption below follows the same rule.
    if (!isReplyMode) {
        auto* icon = new QLabel(m_row);
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("text.aligncenter"), Qt::white, 14, devicePixelRatioF()));
        row->addWidget(icon);
    }
    m_text->setFont(ViewKit::systemFont(13));
    m_text->setPalette(textPalette(Qt::white));
    row->addWidget(m_text, 1);
    column->addWidget(m_row);
    if (!isReplyMode) {
        auto* caption = new QLabel(QStringLiteral("Using custom prompt"), this);
        caption->setFont(ViewKit::systemFont(12));
        caption->setPalette(textPalette(kGray));
        column->addWidget(caption);
    }
    // The stretch pushes the row and the caption to the top when the view is given more height.
    column->addStretch(1);
}

void CustomPromptView::setCustomPrompt(const QString& text)
{
    m_text->setText(text);
    // The tooltip holds the whole text, because the label may elide it.
    m_text->setToolTip(text);
}

void CustomPromptView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // m_row is a direct child, so its geometry is already in this widget's coordinates. The fill
    // is white at alpha 51, about 20%.
    shape.addRoundedRect(QRectF(m_row->geometry()), 6, 6);
    painter.fillPath(shape, QColor(255, 255, 255, 51));
}

// AnimatedContextView

AnimatedContextView::AnimatedContextView(const QString& appName, qreal opacity, bool isReplyMode, QWidget* parent)
    : QWidget(parent)
    , m_appName(appName)
    , m_opacity(opacity)
    , m_pulse(new QVariantAnimation(this))
{
    auto* row = new QHBoxLayout(this);
    // The 24 px left margin is the dot's 12 px offset, plus its 6 px width, plus 6 px of gap, so
    // the label starts just right of the dot.
    row->setContentsMargins(12 + 6 + 6, 4, 12, 4);
    if (isReplyMode) {
        auto* label = new QLabel(QStringLiteral("Reply mode"), this);
        label->setFont(ViewKit::systemFont(10));
        label->setPalette(textPalette(kGray));
        row->addWidget(label);
    }
    row->addStretch(1);
    m_pulse->setDuration(3000); // 1.5 s up, 1.5 s back
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    // A loop count of -1 repeats the animation until it is stopped.
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Each animation step replaces m_opacity and repaints, so paintEvent always draws the
        // current point of the pulse.
        m_opacity = value.toReal();
        update();
    });
}

void AnimatedContextView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Up to full opacity and back, for ever.
    m_pulse->setKeyValueAt(0.0, m_opacity);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setKeyValueAt(1.0, m_opacity);
    m_pulse->start();
}

void AnimatedContextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewKit::accentGreen());
    // A 6 px dot at x 12, centred vertically: a 20 px high view places it from y 7 to 13.
    painter.drawEllipse(QRectF(12, height() / 2.0 - 3, 6, 6));
}

// KeyboardShortcutHint

KeyboardShortcutHint::KeyboardShortcutHint(const QString& key, const QString& action, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QColor color(255, 255, 255, 153);
    auto* keyLabel = new QLabel(key, this);
    keyLabel->setFont(ViewKit::systemFont(10, QFont::Bold));
    keyLabel->setPalette(textPalette(color));
    auto* actionLabel = new QLabel(action, this);
    actionLabel->setFont(ViewKit::systemFont(10));
    actionLabel->setPalette(textPalette(color));
    row->addWidget(keyLabel);
    row->addWidget(actionLabel);
}

// LoadingView

LoadingView::LoadingView(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(QStringLiteral("Generating..."), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->addStretch(1);
    // The 34 px of spacing above the label is where paintEvent draws the spinner. Its centre sits
    // 16 px above the label, and its spokes reach 9.6 px out.
    column->addSpacing(34);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setFont(ViewKit::systemFont(12));
    m_label->setPalette(textPalette(kGray));
    column->addWidget(m_label);
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LoadingView::setMessage(const QString& message)
{
    // An empty message clears the failure and brings back "Generating..." and the spinner. Any
    // other text replaces the spinner.
    m_failed = !message.isEmpty();
    m_label->setText(m_failed ? message : QStringLiteral("Generating..."));
    update();
}

// This returns the label text, which is "Generating..." when no failure is set.
QString LoadingView::message() const { return m_label->text(); }

void LoadingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_timer is 0 when no timer runs, so a repeated show does not start a second timer.
    if (!m_timer)
        m_timer = startTimer(50);
}

void LoadingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The timer runs only while the view is visible. Resetting m_timer to 0 lets the next show
    // start a new one.
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

void LoadingView::timerEvent(QTimerEvent* event)
{
    // Timers this widget did not start go to the base class.
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    // The head advances one spoke (30°) every 50 ms, so a full turn takes 12 ticks, or 600 ms.
    m_angle = (m_angle + 30) % 360;
    update();
}

void LoadingView::paintEvent(QPaintEvent*)
{
    if (m_failed)
        return;
    // Twelve spokes, the newest brightest, scaled 1.2 from the platform's 16 px spinner.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, m_label->geometry().top() - 16);
    painter.translate(centre);
    const qreal outer = 9.6, inner = 4.8;
    for (int i = 0; i < 12; ++i) {
        // age counts how many steps spoke i lags behind the head spoke m_angle / 30. With m_angle
        // 90 the head is spoke 3 (age 0, alpha 255), spoke 2 has age 1 (alpha 237), and spoke 4
        // has age 11 (alpha 57, the faintest).
        const int age = ((m_angle / 30) - i + 12) % 12;
        painter.setPen(QPen(QColor(255, 255, 255, 255 - age * 18), 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        // Spoke i is drawn straight up and rotated by i × 30° about the centre; save and restore
        // keep each rotation from adding to the next.
        painter.rotate(i * 30);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        painter.restore();
    }
}

// CopyButton

CopyButton::CopyButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusRings::paintsOwnRing(this);
    setAccessibleName(QStringLiteral("Copy to Clipboard"));
    setAccessibleDescription(QStringLiteral("Copies the reply and closes the panel"));
    setFont(ViewKit::systemFont(13, QFont::Medium));
    // Return works as the button's shortcut, so pressing it where the shortcut applies clicks Copy
    // without tabbing to the button.
    setShortcut(QKeySequence(Qt::Key_Return));
    connect(this, &QAbstractButton::clicked, this, &CopyButton::copyToPasteboard);
}

QSize CopyButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width is always measured on "Copy to Clipboard", so the shorter "Copied!" fits without a
    // resize: 16 padding, the text, a 6 px gap, the 14 px icon and 16 padding. The height is 8
    // above and 8 below the taller of the icon and a text line.
    return QSize(16 + metrics.horizontalAdvance(QStringLiteral("Copy to Clipboard")) + 6 + 14 + 16,
        8 + qMax(14, metrics.height()) + 8);
}

void CopyButton::copyToPasteboard()
{
    // The text is read before the signal is sent, so a receiver that changes m_textToCopy does not
    // change what this copy sends.
    const QString text = m_textToCopy;
    m_hasCopied = true;
    setAccessibleName(QStringLiteral("Copied!"));
    update();
    // The feedback timer is tied to the button, so it is dropped if the button is destroyed first.
    // Each click starts its own timer.
    QTimer::singleShot(Timings::current().copiedFeedbackMs, this, [this] {
        m_hasCopied = false;
        setAccessibleName(QStringLiteral("Copy to Clipboard"));
        update();
    });
    // The button only announces the text; the receiver does the copying to the clipboard.
    emit copyRequested(text);
}

void CopyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = m_hasCopied ? ViewKit::accentGreen() : ViewKit::accentBlue();
    if (underMouse() && !m_hasCopied)
        fill = fill.lighter(112);
    painter.fillPath(shape, fill);
    const QString label = m_hasCopied ? QStringLiteral("Copied!") : QStringLiteral("Copy to Clipboard");
    const QString symbol = m_hasCopied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    const QFontMetrics metrics(font());
    const int iconSide = 14;
    // The label and the icon are centred together as one block: the text width, a 6 px gap, then
    // the 14 px icon.
    const int contentWidth = metrics.horizontalAdvance(label) + 6 + iconSide;
    const qreal left = (width() - contentWidth) / 2.0;
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(left, 0, metrics.horizontalAdvance(label) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
        label);
    painter.drawPixmap(QPointF(left + metrics.horizontalAdvance(label) + 6, (height() - iconSide) / 2.0),
        SymbolIcons::pixmap(symbol, Qt::white, iconSide, devicePixelRatioF()));
    if (hasFocus())
        ViewKit::paintFocusRing(painter, QRectF(rect()), 8);
}
