#pragma once

#include <QRadioButton>

class QVariantAnimation;

// A choice of the settings window: a 16 px ring, green when selected with a 10 px green dot
// inside, gray otherwise; the text beside it in the primary colour when selected, else dimmed.
// A QRadioButton underneath, so screen readers hear a radio button and its state.
// Chosen on its ring (or from the keyboard) the ring and dot of the whole group change over a
// short animation; chosen on its text they change at once, as a change made in code does.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit RadioButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // How far the ring and dot have come towards "selected": 0 unselected, 1 selected.
    qreal selectionProgress() const { return m_progress; }
    // The ring's area, where a press animates the change.
    QRect ringArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void mousePressEvent(QMouseEvent* event) override;
    void nextCheckState() override;
    void checkStateSet() override;

private:
    void follow(bool animated);

    bool m_pressedOnRing = true; // the keyboard counts as the ring
    qreal m_progress = 0;
    QVariantAnimation* m_animation = nullptr;
};
