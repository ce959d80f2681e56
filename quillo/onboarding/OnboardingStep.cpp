/*
 * Maps stored integers to onboarding steps, and gives every page an active flag plus next and
 * previous callbacks that the owning window installs through setNavigation.
 */
#include "OnboardingStep.h"

std::optional<OnboardingStep> onboardingStepFromRaw(int raw)
{
    if (raw < 0 || raw >= onboardingStepCount)
        return std::nullopt;
    return static_cast<OnboardingStep>(raw);
}

OnboardingStepView::OnboardingStepView(QWidget* parent)
    : QWidget(parent)
{
}

void OnboardingStepView::setActive(bool active)
{
    // Setting the same value again does nothing, so activeChanged runs only on a real change.
    if (m_active == active)
        return;
    m_active = active;
    activeChanged(active);
}

void OnboardingStepView::setNavigation(std::function<void()> next, std::function<void()> previous)
{
    m_next = std::move(next);
    m_previous = std::move(previous);
}

void OnboardingStepView::moveToNextStep()
{
    // A page with no navigation installed ignores the request.
    if (m_next)
        m_next();
}

void OnboardingStepView::moveToPreviousStep()
{
    if (m_previous)
        m_previous();
}
