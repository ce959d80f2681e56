#pragma once

#include "OnboardingStep.h"

// Stands in for a page that is not built yet: its title and a Continue button, so the walk
// through the onboarding goes on.
class PlaceholderStep : public OnboardingStepView {
    Q_OBJECT
public:
    explicit PlaceholderStep(const QString& title, QWidget* parent = nullptr);
};
