/*
 * Builds the small widgets the onboarding pages share, as free factory functions. Each function
 * returns a new widget or layout parented to the caller's widget, so Qt's parent ownership frees
 * it. Every text label comes from one helper that centres, wraps and fades white text by an
 * opacity. RecordingDot is a painted widget whose QVariantAnimation drives a scale factor: each
 * animation step stores the scale and repaints, and paintEvent draws the circle at that scale.
 */
#include "StepWidgets.h"

#include "OnboardingButton.h"
#include "SymbolIcons.h"
#include "Timings.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

namespace StepWidgets {

namespace {

// The opacity maps 0..1 onto the alpha of a style-sheet colour: 0.3 gives qRound(76.5) = 77 and
// 0.6 gives 153. Plain text format keeps any text set later from being read as rich text.
QLabel* centredLabel(QWidget* parent, const QFont& font, qreal opacity)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1);").arg(qRound(255 * opacity)));
    return label;
}

} // namespace

QLabel* icon(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(64);
    return label;
}

void setIcon(QLabel* label, const QString& symbolName, const QColor& color)
{
    // Renders at the label's device pixel ratio so the 64 px symbol stays sharp on high-density
    // screens. The pixmap is not redrawn on its own if that ratio changes later.
    label->setPixmap(SymbolIcons::pixmap(symbolName, color, 64, label->devicePixelRatioF()));
    label->setObjectName(symbolName); // which symbol shows, for tests and style sheets
}

QLabel* title(QWidget* parent) { return centredLabel(parent, ViewKit::fontTitle(), 1.0); }

QLabel* subtitle(QWidget* parent) { return centredLabel(parent, ViewKit::fontBodyLarge(), 0.3); }

QLabel* explanation(QWidget* parent)
{
    // Starts from the parent's font, or the application default without a parent, and raises it to
    // at least 14 px. QFontInfo gives the size actually resolved, so a point-sized font is
    // compared in pixels too.
    QFont font = parent ? parent->font() : QFont();
    font.setPixelSize(qMax(14, QFontInfo(font).pixelSize()));
    return centredLabel(parent, font, 0.6);
}

OnboardingButton* button(const QString& title, QWidget* parent)
{
    // The background alpha is qRound(25.5) = 26, the same value the practice pages pass directly.
    return new OnboardingButton(title, QString(), QColor(255, 255, 255, qRound(255 * 0.1)), parent);
}

QWidget* linkButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    // The same 14 px minimum as explanation(), taken from the button's own font.
    font.setPixelSize(qMax(14, QFontInfo(font).pixelSize()));
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #0A84FF; border: 1px solid transparent; "
                                         "border-radius: 6px; padding: 4px 10px; }"));
    return button;
}

QHBoxLayout* recordingIndicator(RecordingDot* dot, QWidget* parent)
{
    auto* label = new QLabel(QObject::tr("Recording..."), parent);
    label->setObjectName(QStringLiteral("recordingLabel"));
    label->setStyleSheet(QStringLiteral("color: white;"));
    // The layout has no parent, so it belongs to whichever layout the caller adds it to. The
    // stretches on both sides keep the dot and the label centred together.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(dot);
    row->addWidget(label);
    row->addStretch(1);
    return row;
}

} // namespace StepWidgets

RecordingDot::RecordingDot(QWidget* parent)
    : QWidget(parent)
    , m_pulse(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("recordingDot"));
    setFixedSize(16, 16);
    // The keyframes 1.0 → 1.2 → 1.0 make one loop a full grow-and-shrink, and a loop count of -1
    // repeats it until stop().
    m_pulse->setKeyValueAt(0.0, 1.0);
    m_pulse->setKeyValueAt(0.5, 1.2);
    m_pulse->setKeyValueAt(1.0, 1.0);
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    m_pulse->setLoopCount(-1);
    // Each animation step stores the scale and schedules a repaint; the widget stays 16 × 16 and
    // only the drawn radius changes.
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toReal();
        update();
    });
}

void RecordingDot::setPulsing(bool on)
{
    if (on) {
        // One loop holds both the grow and the shrink, so it lasts twice the configured pulse
        // time; a pulse time of 600 ms would give a 1200 ms loop.
        m_pulse->setDuration(2 * Timings::current().recordingPulseMs);
        m_pulse->start();
    } else {
        m_pulse->stop();
        // Stopping leaves the last animated value in place, so the scale is set back to rest
        // explicitly.
        m_scale = 1.0;
    }
}

bool RecordingDot::isPulsing() const { return m_pulse->state() == QAbstractAnimation::Running; }

void RecordingDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0x3B, 0x30));
    // A radius of 6 at rest grows to 7.2 at the peak, which stays inside the widget's 8 px
    // half-width.
    const qreal radius = 6.0 * m_scale;
    painter.drawEllipse(QRectF(rect()).center(), radius, radius);
}
