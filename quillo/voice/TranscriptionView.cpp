/*
 * Draws the dictation panel's content from a TranscriptionViewModel. face() reduces the model's
 * flags to a single face by precedence. onViewModelChanged() announces face and text changes for
 * accessibility and restarts the face clock. When the model's hide flag rises, it runs the timed
 * close sequence that ends in closeRequested. paintEvent() scales the rounded container with an
 * appear pop and hands off to one painter per face. updateAnimation() keeps a frame timer running
 * only while a face moves without model updates. The Waveform helpers shape the recording bars,
 * and ProcessingAnimation reuses the dots as a standalone widget.
 */
#include "TranscriptionView.h"

#include "Announcement.h"
#include "Timings.h"
#include "TranscriptionViewModel.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

namespace {

constexpr int kFrameMs = 33;         // animation frame while a face moves on its own
constexpr double kBumpSeconds = 0.3; // the bars start tall and settle after this
constexpr int kMessageFontPx = 12;
constexpr qreal kBarRadius = 2;

// Quadratic ease: slow near 0 and 1, fastest at 0.5, where both halves meet at the value 0.5.
double easeInOut(double x) { return x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2; }

// 0 → 1 → 0 over 2 × half seconds, repeating; stays 0 before `delay`.
double pingPong(double seconds, double half, double delay)
{
    const double t = seconds - delay;
    if (t <= 0)
        return 0;
    // Example: with half 1.2 and seconds 1.8, phase is 1.5. It folds back to 0.5 and eases to 0.5,
    // halfway down from the peak reached at 1.2 s.
    const double phase = std::fmod(t, 2 * half) / half;
    return easeInOut(phase <= 1 ? phase : 2 - phase);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

namespace Waveform {

// Raw levels are tiny, so they are multiplied by 1500: a level of 0.0004 gives 0.6. The 0.05 floor
// keeps silent bars slightly visible. Any level above about 0.00067 saturates at 1.
float scaledLevel(float level) { return std::clamp(level * 1500.0f, 0.05f, 1.0f); }

// One bar per 6 px: an 80 px row holds 13 bars, and a row under 6 px holds none.
int barCount(qreal width) { return width < 6 ? 0 : int(width / 6); }

qreal barHeight(int index, int count, qreal height, float level, double seconds, qreal bump)
{
    if (count <= 0)
        return 0;
    const float half = float(count) * 0.5f;
    // The weight falls from 1 in the middle to 0.5 at the edges. With 13 bars, index 0 gets 1 −
    // 6.5/6.5 × 0.5 = 0.5.
    const float weight = 1.0f - std::abs(float(index) - half) / half * 0.5f;
    // A sine wave that travels across the bars at 8 index units per second; abs keeps every height
    // positive.
    const double wave = std::abs(std::sin((double(index) - 8.0 * seconds) * 0.3));
    const float h = float(height) * scaledLevel(level) * 0.8f * weight;
    // bump raises the multiplier: a bump of 2 triples the height.
    return double(h) * wave * (1.0 + bump);
}

} // namespace Waveform

QColor TranscriptionView::accentColor() { return QColor(0x4C, 0xAF, 0x50); }

TranscriptionView::TranscriptionView(TranscriptionViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // The panel never takes the keyboard: its changes of face are announced instead.
    Announcement::setRole(this, QAccessible::Notification);
    setAccessibleName(spokenState());
    m_animation.setInterval(kFrameMs);
    connect(&m_animation, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Without a model, the view stays on the empty face and is never notified.
    if (m_viewModel)
        connect(m_viewModel, &TranscriptionViewModel::changed, this, &TranscriptionView::onViewModelChanged);
    // faceClock times the current face's animation. appearClock times the pop and the bar bump
    // since the view appeared.
    m_faceClock.start();
    m_appearClock.start();
}

QSize TranscriptionView::sizeHint() const { return QSize(100, 40); }

TranscriptionView::Face TranscriptionView::face() const
{
    if (!m_viewModel)
        return Face::Empty;
    // m_ownInitializing keeps the start-up face, whatever the model says, until the first show
    // clears it.
    if (m_ownInitializing || m_viewModel->isInitializing())
        return Face::Initializing;
    // A failure outranks everything after start-up: the user sees what went wrong.
    if (m_viewModel->errorMessage())
        return Face::Message;
    if (m_viewModel->isProcessing())
        return Face::Processing;
    if (m_viewModel->isRecording())
        return Face::Recording;
    if (m_viewModel->isPasting())
        return Face::Pasting;
    if (m_viewModel->shouldHideWindow())
        return Face::Pasted;
    return Face::Empty;
}

QString TranscriptionView::spokenState() const
{
    switch (face()) {
    case Face::Initializing:
        return tr("Starting dictation");
    case Face::Recording:
        return tr("Recording");
    case Face::Processing:
        return tr("Processing");
    case Face::Pasting:
        return tr("Pasting");
    case Face::Message:
        // The message face speaks the error text itself.
        return *m_viewModel->errorMessage();
    case Face::Pasted:
        return tr("Pasted");
    case Face::Empty:
        break;
    }
    return tr("Dictation");
}

int TranscriptionView::preferredWidth() const
{
    // Example: a message 300 px wide at 12 px gives 332. A longer message is capped at 440 and
    // elided in paintMessage().
    if (face() != Face::Message)
        return sizeHint().width();
    QFont font = this->font();
    font.setPixelSize(kMessageFontPx);
    return std::min(440, QFontMetrics(font).horizontalAdvance(*m_viewModel->errorMessage()) + 32);
}

void TranscriptionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show counts; later hides and shows do not replay the pop.
    if (m_appeared)
        return;
    m_appeared = true;
    // The appear clock restarts here so the pop and bump play when the view is really on screen,
    // not when it was built.
    m_appearClock.restart();
    m_ownInitializing = false;
    onViewModelChanged();
}

void TranscriptionView::onViewModelChanged()
{
    if (!m_viewModel)
        return;
    const Face current = face();
    // Announcing on a text change as well means a new error is still spoken while the message face
    // is already showing.
    const bool newFace = current != m_lastFace;
    if (newFace || spokenState() != accessibleName())
        Announcement::announce(this, spokenState()); // a second failure's text is heard too
    if (newFace) {
        m_lastFace = current;
        // Restarting the face clock makes each face's animation begin from its start.
        m_faceClock.restart();
        emit faceChanged(current);
    }
    const bool shouldHide = m_viewModel->shouldHideWindow();
    // Only a false-to-true change runs the sequence. The flag staying true across later changes
    // does not start a second one.
    if (shouldHide && !m_lastShouldHide)
        runCloseSequence();
    m_lastShouldHide = shouldHide;
    updateAnimation();
    update();
}

void TranscriptionView::runCloseSequence()
{
    // Once started the sequence runs to its end, even if the flag drops meanwhile.
    // A message stays as long as a notice of its words would: the user reads it before it goes.
    const Timings& timings = Timings::current();
    // The hold is the notice time for the message's character count, or otherwise the fixed HUD
    // delay. The fade time is added to it before closeRequested.
    const int hold = m_viewModel && m_viewModel->errorMessage()
        ? timings.noticeShownMs(m_viewModel->errorMessage()->size())
        : timings.dictationHudCloseDelayMs;
    emit closing(hold);
    QTimer::singleShot(hold + timings.dictationHudCloseFadeMs, this, [this] {
        emit closeRequested();
        // The model is reset on the next turn of the event loop, after the closeRequested handlers
        // have run. If the view is deleted by then, the reset is skipped, because the timer's
        // context is this. Clearing the hide flag lets a later rise start the sequence again.
        QTimer::singleShot(0, this, [this] {
            if (!m_viewModel)
                return;
            m_viewModel->setShouldHideWindow(false);
            m_viewModel->setTranscriptText(QString());
            m_viewModel->setAudioLevel(0.0f);
        });
    });
}

void TranscriptionView::updateAnimation()
{
    const Face current = face();
    // The bars move with each level update; the other faces animate on their own.
    const bool moving = isVisible()
        && (current == Face::Initializing || current == Face::Processing || current == Face::Pasting
            || (current == Face::Pasted && m_faceClock.elapsed() < 400)
            || (current == Face::Recording && m_appearClock.elapsed() < 700));
    if (moving && !m_animation.isActive())
        m_animation.start();
    else if (!moving && m_animation.isActive())
        m_animation.stop();
}

void TranscriptionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double sinceAppear = m_appearClock.elapsed() / 1000.0;
    // The container pops to 1.1 and settles back to 1.0.
    const double pop = sinceAppear < 0.1 ? sinceAppear / 0.1 : std::max(0.0, 1.0 - (sinceAppear - 0.1) / 0.15);
    const qreal scale = 1.0 + 0.1 * pop;
    // Scaling around the centre keeps the container centred while it grows.
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());

    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, QColor(28, 28, 30, 235));
    painter.setPen(QPen(withAlpha(accentColor(), 0.2), 1));
    painter.drawPath(shape);
    // The clip keeps every face inside the rounded outline.
    painter.setClipPath(shape);

    const double seconds = m_faceClock.elapsed() / 1000.0;
    switch (face()) {
    case Face::Initializing:
        paintRing(painter, box, seconds);
        break;
    case Face::Processing:
    case Face::Pasting:
        ProcessingAnimation::paintDots(painter, box, seconds);
        break;
    case Face::Recording:
        paintBars(painter, box.adjusted(10, 0, -10, 0));
        break;
    case Face::Message:
        paintMessage(painter, box);
        break;
    case Face::Pasted:
        paintPasted(painter, box, seconds);
        break;
    case Face::Empty:
        break;
    }
    // Also called from painting, so the timer stops itself once a time window such as Pasted's 400
    // ms has passed.
    updateAnimation();
}

void TranscriptionView::paintRing(QPainter& painter, const QRectF& area, double seconds)
{
    const QPointF centre = area.center();
    // Period 2.4 s: the ring grows from radius 15 to 19.5 while its opacity factor drops from 0.6
    // to 0.2.
    const double pulse = pingPong(seconds, 1.2, 0);
    const qreal ringScale = 1.0 + 0.3 * pulse;
    const qreal ringOpacity = 0.6 - 0.4 * pulse;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(accentColor(), 0.3 * ringOpacity), 2));
    painter.drawEllipse(centre, 15 * ringScale, 15 * ringScale);

    // One full turn per second.
    const double rotation = std::fmod(seconds, 1.0) * 360.0;
    painter.setPen(QPen(accentColor(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt angles run counter-clockwise in 1/16 degree; the arc covers 70 % of the circle.
    painter.drawArc(QRectF(centre.x() - 10, centre.y() - 10, 20, 20), int(-rotation * 16), int(-0.7 * 360 * 16));
}

void TranscriptionView::paintBars(QPainter& painter, const QRectF& area)
{
    const float level = m_viewModel ? m_viewModel->audioLevel() : 0.0f;
    const int count = Waveform::barCount(area.width());
    if (count == 0)
        return;
    const double appeared = m_appearClock.elapsed() / 1000.0;
    // bump climbs to 2 over the first 0.1 s, holds until 0.3 s and falls to 0 by 0.6 s, so the
    // bars start at up to three times their height.
    const qreal bump = appeared < kBumpSeconds ? 2.0 * std::min(1.0, appeared / 0.1)
                                               : std::max(0.0, 2.0 * (1.0 - (appeared - kBumpSeconds) / 0.3));
    // Wall-clock seconds drive the wave, so its motion does not depend on the face or appear
    // clocks.
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // The whole row grows with the level, by up to 8 %.
    const qreal viewScale = 1.0 + Waveform::scaledLevel(level) * 0.08;

    painter.save();
    painter.translate(area.center());
    painter.scale(viewScale, viewScale);
    painter.translate(-area.center());
    // Bars are 3 px wide with 2 px gaps: 13 bars take 13 × 3 + 12 × 2 = 63 px, centred in the
    // area.
    const qreal rowWidth = count * 3 + (count - 1) * 2;
    qreal x = area.center().x() - rowWidth / 2;
    painter.setPen(Qt::NoPen);
    QList<QRectF> bars;
    bars.reserve(count);
    for (int i = 0; i < count; ++i, x += 5) {
        // Each bar is at least 1 px tall, so none vanishes where the wave passes zero.
        const qreal height = std::max<qreal>(1.0, Waveform::barHeight(i, count, area.height(), level, now, bump));
        bars.append(QRectF(x, area.center().y() - height / 2, 3, height));
    }
    // The glow first, so no bar's glow lies over its neighbour: a blur of radius 3 at 0.4,
    // approximated by three widening halos that add up to about that opacity at the bar's edge.
    for (const qreal spread : {3.0, 2.0, 1.0}) {
        painter.setBrush(withAlpha(accentColor(), 0.4 / 3));
        for (const QRectF& bar : bars)
            painter.drawRoundedRect(bar.adjusted(-spread, -spread, spread, spread), kBarRadius + spread,
                kBarRadius + spread);
    }
    painter.setBrush(withAlpha(accentColor(), 0.95));
    for (const QRectF& bar : bars)
        painter.drawRoundedRect(bar, kBarRadius, kBarRadius); // Qt caps it at half the 3 px width
    painter.restore();
}

void TranscriptionView::paintPasted(QPainter& painter, const QRectF& area, double seconds)
{
    // Over 0.3 s the badge fades in and grows from half size with a cubic ease-out. At progress
    // 0.5 the scale is 0.5 + 0.5 × 0.875 = 0.9375.
    const double progress = std::min(1.0, seconds / 0.3);
    const qreal grow = 0.5 + 0.5 * (1 - std::pow(1 - progress, 3));
    painter.save();
    painter.setOpacity(progress);
    painter.translate(area.center());
    painter.scale(grow, grow);
    painter.translate(-area.center());

    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    const QString text = QStringLiteral("Pasted!");
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const qreal icon = 16, spacing = 8;
    const qreal left = area.center().x() - (icon + spacing + textWidth) / 2;
    const QRectF iconRect(left, area.center().y() - icon / 2, icon, icon);
    const QColor accent = withAlpha(accentColor(), 0.95);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(iconRect);
    QPainterPath check;
    // The check mark's points are fractions of the 16 px icon.
    check.moveTo(iconRect.left() + icon * 0.28, iconRect.top() + icon * 0.52);
    check.lineTo(iconRect.left() + icon * 0.44, iconRect.top() + icon * 0.68);
    check.lineTo(iconRect.left() + icon * 0.74, iconRect.top() + icon * 0.34);
    painter.setPen(QPen(QColor(28, 28, 30), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
    painter.setFont(font);
    painter.setPen(accent);
    // The two spare pixels keep the text from being cut off when its measured width is rounded.
    painter.drawText(QRectF(iconRect.right() + spacing, area.top(), textWidth + 2, area.height()),
        Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.restore();
}

void TranscriptionView::paintMessage(QPainter& painter, const QRectF& area)
{
    QFont font = this->font();
    font.setPixelSize(kMessageFontPx);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 230));
    const QRectF textArea = area.adjusted(12, 0, -12, 0);
    // Only called on the message face, so the error message is set. Text wider than the area, less
    // 12 px margins on each side, ends in an ellipsis.
    const QString text = QFontMetrics(font).elidedText(*m_viewModel->errorMessage(), Qt::ElideRight,
        int(textArea.width()));
    painter.drawText(textArea, Qt::AlignCenter, text);
}

void ProcessingAnimation::paintDots(QPainter& painter, const QRectF& area, double seconds)
{
    const qreal size = 8, spacing = 8;
    // The row of three 8 px dots with 8 px gaps is 40 px wide and centred.
    const qreal left = area.center().x() - (3 * size + 2 * spacing) / 2;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // Each dot starts 0.2 s after the one before it and bounces with a 1 s period, rising up
        // to 8 px as its opacity grows from 0.4 to 1.
        const double value = pingPong(seconds, 0.5, 0.2 * i);
        painter.setBrush(withAlpha(TranscriptionView::accentColor(), 0.4 + 0.6 * value));
        const QPointF centre(left + i * (size + spacing) + size / 2, area.center().y() - 8 * value);
        painter.drawEllipse(centre, size / 2, size / 2);
    }
}

ProcessingAnimation::ProcessingAnimation(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Same frame interval as the view; the frame timer runs only while the widget is shown.
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void ProcessingAnimation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_clock.restart(); // the dots start again from rest each time they appear
    m_frames.start();
}

void ProcessingAnimation::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // While hidden, the widget stops repainting.
    m_frames.stop();
}

void ProcessingAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintDots(painter, QRectF(rect()), m_clock.elapsed() / 1000.0);
}
