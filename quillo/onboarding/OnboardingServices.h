#pragma once

#include <QList>

#include <functional>

class Analytics;
class OnboardingStepView;
class UserDefaults;
struct Platform;

// What the onboarding's pages reach outside themselves. The shell fills it when it opens the
// onboarding window; the window keeps it for as long as the pages live.
struct OnboardingServices {
    Platform& platform;
    UserDefaults& defaults;
    Analytics& analytics;
    // Points the new user at the tray icon once the onboarding is complete.
    std::function<void()> showReminderPopover;
};

// The nine pages in step order (index = raw step value), unparented.
QList<OnboardingStepView*> createOnboardingSteps(OnboardingServices& services);
