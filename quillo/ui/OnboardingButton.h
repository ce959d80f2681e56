#pragma once

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

// The large full-width rounded button: a title, an optional subtitle at half opacity, a rim
// light along the top, and a hover that brightens and grows it a little.
class OnboardingButton : public QAbstractButton {
    Q_OBJECT
public:
    OnboardingButton(const QString& title, const QString& subtitle, const QColor& background, QWidget* parent = nullptr);

    QString subtitle() const { return m_subtitle; }
    QColor buttonBackground() const { return m_background; }
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    QString m_subtitle;
    QColor m_background;
    bool m_hovering = false;
    qreal m_hover = 0.0; // 0..1, animated
    QVariantAnimation* m_animation;
};
