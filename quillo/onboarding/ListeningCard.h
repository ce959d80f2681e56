#pragma once

#include <QTimer>
#include <QWidget>

class QVariantAnimation;

// The card that floats over the final practice while a dictation records: a pulsing waveform in the
// accent colour on a rounded, slightly see-through window-coloured card with a soft shadow. It fades
// and grows in, and fades and shrinks out; hideNow() takes it away at once, for a failure that must
// be read without it.
class ListeningCard : public QWidget {
    Q_OBJECT
public:
    explicit ListeningCard(QWidget* parent = nullptr);

    // Shown, or on its way in: what the page asked for last.
    bool isWanted() const { return m_wanted; }
    void setWanted(bool wanted);
    void hideNow();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_wanted = false;
    qreal m_appearance = 0; // 0 gone .. 1 fully in
    qreal m_pulse = 1;      // the waveform's opacity
    QVariantAnimation* m_transition;
    QVariantAnimation* m_pulseAnimation;
};
