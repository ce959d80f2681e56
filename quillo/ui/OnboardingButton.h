#pragma once

#include "HoverButton.h"
#include <QColor>


// The large full-width rounded button: a title, an optional subtitle at half opacity, a rim
// light along the top, and a hover that brightens and grows it a little. Disabled, it is an
// unfilled dashed outline with dimmed text.
class OnboardingButton : public HoverButton {
    Q_OBJECT
public:
    OnboardingButton(const QString& title, const QString& subtitle, const QColor& background,
        QWidget* parent = nullptr);

    QString subtitle() const { return m_subtitle; }
    QColor buttonBackground() const { return m_background; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_subtitle;
    QColor m_background;
};
