#pragma once

#include <QAbstractButton>

class QVariantAnimation;

// The round chevron in the top-left corner of the onboarding container: a 32 px circle in a
// 42 px tap target that grows to 110 % while hovered.
class BackButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isHovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    bool m_hovering = false;
    qreal m_hover = 0.0;
    QVariantAnimation* m_animation;
};
