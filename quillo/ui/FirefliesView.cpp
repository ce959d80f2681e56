/*
 * Simulates and paints particles on a precise timer that runs only between showEvent and
 * hideEvent. Each tick measures the real time since the last one, ages and moves the particles,
 * drops the expired ones, emits new ones and schedules a repaint. Positions stay in unit
 * coordinates and are scaled to the widget's size only when painting. Each view copies the shared
 * configuration and seeds its own generator from the global one.
 */
#include "FirefliesView.h"

#include <QPainter>

#include <cmath>

const FirefliesConfiguration& FirefliesConfiguration::shared()
{
    static const FirefliesConfiguration configuration; // thread-safe one-time initialisation
    return configuration;
}

FirefliesView::FirefliesView(QWidget* parent)
    : QWidget(parent)
    , m_configuration(FirefliesConfiguration::shared())
    , m_random(QRandomGenerator::global()->generate())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setTimerType(Qt::PreciseTimer);
    // 1000 / 60 truncates to 16 ms, a little over 60 ticks a second.
    m_timer.setInterval(1000 / framesPerSecond);
    connect(&m_timer, &QTimer::timeout, this, &FirefliesView::step);
}

void FirefliesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The time spent hidden is not simulated: the dots carry on where they stopped.
    m_clock.start();
    m_timer.start();
}

void FirefliesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void FirefliesView::step()
{
    // A late frame advances by at most a few frames' worth so a stall does not flash a burst.
    const qreal seconds = qMin<qreal>(m_clock.restart() / 1000.0, 4.0 / framesPerSecond);
    // At 60 frames per second the cap is 4 / 60 ≈ 0.067 s, so a 500 ms stall moves the dots on by
    // only 0.067 s.
    advance(seconds);
    update();
}

void FirefliesView::advance(qreal seconds)
{
    for (Particle& particle : m_particles) {
        particle.age += seconds;
        particle.position += particle.velocity * seconds;
    }
    // Removed after ageing, so paintEvent never sees a life fraction of 1 or more.
    m_particles.removeIf([this](const Particle& particle) { return particle.age >= m_configuration.lifespan; });
    emitParticles(seconds);
}

void FirefliesView::emitParticles(qreal seconds)
{
    const FirefliesConfiguration& c = m_configuration;
    // Emission runs for emissionDuration, pauses for idleDuration, and repeats.
    const qreal cycle = c.emissionDuration + c.idleDuration;
    // The cycle time at the start of a step decides whether that whole step emits. With a 1 s
    // cycle and no idle time every step emits; a cycle of zero never does.
    const qreal emitting = cycle > 0 && std::fmod(m_cycleTime, cycle) < c.emissionDuration ? seconds : 0;
    m_cycleTime += seconds;
    // Fractional births carry over: at 200 a second, a 1/60 s step adds 3.33, so three are born
    // and 0.33 waits. About 200 × 2 = 400 dots live at once.
    m_pendingBirths += emitting * c.birthRate;
    for (; m_pendingBirths >= 1; m_pendingBirths -= 1) {
        // Uniform over the emitter ellipse.
        const qreal radius = c.emitterRadius * std::sqrt(m_random.generateDouble());
        const qreal where = 2 * M_PI * m_random.generateDouble();
        const qreal speed = c.speed + c.speedVariation * (2 * m_random.generateDouble() - 1);
        const qreal direction = c.angle + c.angleRange * (m_random.generateDouble() - 0.5);
        Particle particle;
        particle.position = c.emitterPosition + QPointF(radius * std::cos(where), radius * std::sin(where));
        particle.velocity = QPointF(speed * std::cos(direction), speed * std::sin(direction));
        m_particles.append(particle);
    }
}

QColor FirefliesView::colorAt(qreal lifeFraction) const
{
    const QList<QColor>& ramp = m_configuration.colors;
    if (ramp.size() < 2)
        return ramp.value(0, Qt::white);
    // With three colours and a life of 0.75, scaled is 1.5: halfway from the second colour to the
    // third. At 1, from is held to 1 and t becomes 1, which gives the last colour exactly.
    const qreal scaled = qBound<qreal>(0, lifeFraction, 1) * qreal(ramp.size() - 1);
    const int from = qMin(int(scaled), int(ramp.size()) - 2);
    const float t = float(scaled - from);
    const QColor& a = ramp.at(from);
    const QColor& b = ramp.at(from + 1);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

void FirefliesView::paintEvent(QPaintEvent*)
{
    if (m_particles.isEmpty())
        return;
    const FirefliesConfiguration& c = m_configuration;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Plus); // overlapping dots brighten
    painter.setPen(Qt::NoPen);
    for (const Particle& particle : std::as_const(m_particles)) {
        const qreal life = particle.age / c.lifespan;
        // The radius grows linearly, from 0.001 × 32 / 2 = 0.016 px at birth to 0.1 × 32 / 2 = 1.6
        // px at death.
        const qreal scale = c.size * (1 + (c.sizeMultiplierAtDeath - 1) * life);
        const qreal radius = c.symbolWidth * scale / 2;
        const QPointF centre(particle.position.x() * width(), particle.position.y() * height());
        painter.setBrush(colorAt(life));
        painter.drawEllipse(centre, radius, radius);
    }
}
