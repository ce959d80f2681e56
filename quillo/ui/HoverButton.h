#pragma once

#include <QAbstractButton>

class QVariantAnimation;

// A painted button whose hover state fades in and out: subclasses paint with hoverProgress().
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    HoverButton(int fadeMs, QWidget* parent = nullptr);
    bool isHovering() const { return m_hovering; }

protected:
    // 0 when not hovered, 1 when hovered, in between while fading.
    qreal hoverProgress() const { return m_hover; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    bool m_hovering = false;
    qreal m_hover = 0.0;
    QVariantAnimation* m_animation;
};
