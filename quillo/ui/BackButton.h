#pragma once

#include "HoverButton.h"

// The round chevron in the top-left corner of the onboarding container: a 32 px circle in a
// 42 px tap target that grows to 110 % while hovered.
class BackButton : public HoverButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
