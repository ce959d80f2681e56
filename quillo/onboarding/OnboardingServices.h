#pragma once

#include <QList>

#include <functional>
#include <optional>

#include "PracticeVoice.h"

class Analytics;
class OnboardingStepView;
class PracticeFixRoad;
class ShellActions;
class UserDefaults;
struct Platform;

// What the onboarding's pages reach outside themselves. The shell fills it when it opens the
// onboarding window; the window keeps it for as long as the pages live.
struct OnboardingServices {
    Platform& platform;
    UserDefaults& defaults;
    Analytics& analytics;
    // Points the new user at the tray icon once the onboarding is complete (may be null).
    ShellActions* shell = nullptr;
    // The practice pages' fix road and dictation; without them (a build or test that has no
    // backend road) those pages stand in with a plain "Continue".
    PracticeFixRoad* practiceFix = nullptr;
    std::optional<PracticeVoice> practiceVoice;
};

// The nine pages in step order (index = raw step value), unparented.
QList<OnboardingStepView*> createOnboardingSteps(OnboardingServices& services);
