#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

// The particle system behind the welcome step: glowing dots born all over the view that drift a
// little, grow, and fade from yellow through orange to a transparent blue. Positions are in unit
// coordinates of the view (0..1 on both axes), times in seconds.
struct FirefliesConfiguration {
    QPointF emitterPosition{0.5, 0.5};
    qreal emitterRadius = 1.0; // an ellipse of this radius around the position
    qreal birthRate = 200;     // per second
    qreal emissionDuration = 1.0;
    qreal idleDuration = 0; // so emission never pauses
    int burstCount = 100;
    qreal lifespan = 2.0;
    qreal speed = 0;
    qreal speedVariation = 0.25; // unit coordinates per second
    qreal angle = 0;
    qreal angleRange = 6.283185307179586; // any direction
    QList<QColor> colors{QColor::fromRgbF(1.0f, 0.8f, 0.0f, 1.0f), QColor::fromRgbF(1.0f, 0.5843137f, 0.0f, 1.0f),
        QColor::fromRgbF(0.0f, 0.4784314f, 1.0f, 0.0f)}; // a ramp over each particle's life
    qreal size = 0.001;                                  // at birth, as a factor of the symbol's size
    qreal sizeMultiplierAtDeath = 100;
    qreal symbolWidth = 32; // the white circle each particle draws, added onto what is below

    // Built once per process; every view animates its own copy.
    static const FirefliesConfiguration& shared();
};

class FirefliesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int framesPerSecond = 60;

    explicit FirefliesView(QWidget* parent = nullptr);

    // Runs only while the view is shown.
    bool isAnimating() const { return m_timer.isActive(); }
    qsizetype particleCount() const { return m_particles.size(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Particle {
        QPointF position; // unit coordinates
        QPointF velocity; // unit coordinates per second
        qreal age = 0;
    };

    void step();
    void advance(qreal seconds);
    void emitParticles(qreal seconds);
    QColor colorAt(qreal lifeFraction) const;

    FirefliesConfiguration m_configuration;
    QList<Particle> m_particles;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QRandomGenerator m_random;
    qreal m_cycleTime = 0;
    qreal m_pendingBirths = 0;
};
