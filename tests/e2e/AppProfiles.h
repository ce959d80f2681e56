#pragma once

// Profiles of the application under test written before it starts, as the user's choices left them.
#include "UserDefaults.h"

#include <QString>

#include <functional>

// The settings file of a profile under `home`, as QuilloUnderTest::start() points
// the application at it.
inline QString settingsFileOf(const QString& home) { return home + QStringLiteral("/config/Quillo/Quillo.conf"); }

// A profile under `home` past the onboarding: the application starts to its tray. `more` sets what
// else the test's user has chosen.
inline bool writeProfilePastOnboarding(const QString& home, const std::function<void(UserDefaults&)>& more = {})
{
    UserDefaults defaults(settingsFileOf(home));
    defaults.setBool("hasCompletedOnboarding", true);
    if (more)
        more(defaults);
    return defaults.sync();
}

// A profile under `home` whose onboarding was left at `step` (a practice page, say): it opens there.
inline bool writeProfileAtOnboardingStep(const QString& home, int step)
{
    UserDefaults defaults(settingsFileOf(home));
    defaults.setInt("LastOnboardingStep", step);
    return defaults.sync();
}
