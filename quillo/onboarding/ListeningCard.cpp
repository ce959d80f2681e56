#include "ListeningCard.h"

#include "PracticeWidgets.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <array>

namespace {
constexpr int kInset = 16;      // the default inset around the symbol
constexpr int kSymbolSize = 44; // the waveform's point size
constexpr int kRadius = 12;     // the card's corners
constexpr int kShadowBlur = 8;  // black at 15 %, 4 down
constexpr int kShadowOffsetY = 4;
constexpr int kTransitionMs = 250;
constexpr int kPulseMs = 1000;
// Bar heights of the waveform glyph, as fractions of its height, left to right.
constexpr std::array<qreal, 9> kBars{0.28, 0.55, 0.82, 0.42, 1.0, 0.62, 0.86, 0.48, 0.24};

QColor windowBackground() { return QColor(50, 50, 50, 242); } // the dark window background, 95 %
} // namespace

ListeningCard::ListeningCard(QWidget* parent)
    : QWidget(parent)
    , m_transition(new QVariantAnimation(this))
    , m_pulseAnimation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Listening…"));
    m_transition->setDuration(kTransitionMs);
    m_transition->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_appearance = value.toReal();
        update();
    });
    connect(m_transition, &QVariantAnimation::finished, this, [this] {
        if (!m_wanted)
            hideNow();
    });
    // The pulse: the waveform dims and comes back, over and over, while the card is up.
    m_pulseAnimation->setDuration(kPulseMs);
    m_pulseAnimation->setKeyValueAt(0, 1.0);
    m_pulseAnimation->setKeyValueAt(0.5, 0.35);
    m_pulseAnimation->setKeyValueAt(1, 1.0);
    m_pulseAnimation->setEasingCurve(QEasingCurve::InOutSine);
    m_pulseAnimation->setLoopCount(-1);
    connect(m_pulseAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pulse = value.toReal();
        update();
    });
    resize(sizeHint());
    hide();
}

QSize ListeningCard::sizeHint() const
{
    const int margin = kShadowBlur + kShadowOffsetY; // room for the shadow around the card
    return QSize(kSymbolSize + 2 * kInset + 2 * margin, kSymbolSize + 2 * kInset + 2 * margin);
}

void ListeningCard::setWanted(bool wanted)
{
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    m_transition->stop();
    m_transition->setStartValue(m_appearance);
    m_transition->setEndValue(wanted ? 1.0 : 0.0);
    if (wanted) {
        show();
        raise();
        m_pulseAnimation->start();
    }
    m_transition->start();
}

void ListeningCard::hideNow()
{
    m_wanted = false;
    m_transition->stop();
    m_pulseAnimation->stop();
    m_appearance = 0;
    hide();
}

void ListeningCard::paintEvent(QPaintEvent*)
{
    if (m_appearance <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_appearance);
    // Grows from its centre as it fades in.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(m_appearance, m_appearance);
    painter.translate(-centre);

    const int margin = kShadowBlur + kShadowOffsetY;
    const QRectF card = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    // A soft shadow: rings of falling strength that add up to black at 15 % under the card.
    painter.setPen(Qt::NoPen);
    for (int ring = kShadowBlur; ring >= 1; --ring) {
        const qreal alpha = 0.15 * 255 * 2.0 / (kShadowBlur + 1) * (1.0 - qreal(ring) / (kShadowBlur + 1));
        painter.setBrush(QColor(0, 0, 0, int(alpha)));
        painter.drawRoundedRect(card.translated(0, kShadowOffsetY).adjusted(-ring, -ring, ring, ring), kRadius + ring,
            kRadius + ring);
    }
    painter.setBrush(windowBackground());
    painter.drawRoundedRect(card, kRadius, kRadius);

    // The waveform glyph: rounded bars of different heights, centred in the card.
    const QRectF glyph(card.center().x() - kSymbolSize / 2.0, card.center().y() - kSymbolSize * 0.42, kSymbolSize,
        kSymbolSize * 0.84);
    const qreal step = glyph.width() / kBars.size();
    const qreal barWidth = step * 0.55;
    QColor color = PracticeWidgets::accent();
    painter.setOpacity(m_appearance * m_pulse);
    painter.setBrush(color);
    for (std::size_t i = 0; i < kBars.size(); ++i) {
        const qreal height = glyph.height() * kBars[i];
        const QRectF bar(glyph.left() + step * i + (step - barWidth) / 2, glyph.center().y() - height / 2, barWidth,
            height);
        painter.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
}
