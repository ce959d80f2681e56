#pragma once

#include <QWidget>

#include <functional>
#include <optional>

// The nine onboarding steps, in the order the user walks them; the raw value is what
// "LastOnboardingStep" stores.
enum class OnboardingStep : int {
    step1 = 0,       // welcome
    permissions = 1, // accessibility
    microphonePermissions = 2,
    step2 = 3, // prompt shortcut
    step3 = 4, // text-fix practice
    step4 = 5, // voice practice
    step5 = 6, // final practice
    referralSource = 7,
    languagePicker = 8,
};

constexpr int onboardingStepCount = 9;

// No step for a value outside 0 to 8.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw);

// One page of the onboarding carousel. All pages exist while the window is open; only the
// active one runs timers, polling or key monitors, so a page starts and stops that work in
// activeChanged().
class OnboardingStepView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingStepView(QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setNavigation(std::function<void()> next, std::function<void()> previous);

protected:
    virtual void activeChanged(bool active) { Q_UNUSED(active); }
    void moveToNextStep();
    void moveToPreviousStep();

private:
    bool m_active = false;
    std::function<void()> m_next;
    std::function<void()> m_previous;
};
