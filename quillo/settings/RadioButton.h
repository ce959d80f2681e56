#pragma once

#include <QRadioButton>

// A choice of the settings window: a 16 px ring, green when selected with a 10 px green dot
// inside, gray otherwise; the text beside it in the primary colour when selected, else dimmed.
// A QRadioButton underneath, so screen readers hear a radio button and its state.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit RadioButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
