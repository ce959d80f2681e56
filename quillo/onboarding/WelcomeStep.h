#pragma once

#include "OnboardingStep.h"

struct OnboardingServices;
class FirefliesView;
class QPushButton;
class OnboardingButton;

// The first page: the logo over drifting particles, a welcome and "Let's go!". "Don't show
// again" in the corner lets a returning user dismiss the onboarding for good.
class WelcomeStep : public OnboardingStepView {
    Q_OBJECT
public:
    explicit WelcomeStep(OnboardingServices& services, QWidget* parent = nullptr);

    FirefliesView* particles() const { return m_particles; }
    OnboardingButton* startButton() const { return m_start; }
    QPushButton* dontShowAgainButton() const { return m_dontShow; }

protected:
    void activeChanged(bool active) override;

private:
    void dontShowAgain();

    OnboardingServices& m_services;
    FirefliesView* m_particles;
    OnboardingButton* m_start;
    QPushButton* m_dontShow;
};
