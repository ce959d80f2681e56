#pragma once

#include "TextNotice.h"

#include <QString>

// What dictation asks of the application shell (AppDelegate answers; tests fake it).
class DictationShell {
public:
    virtual ~DictationShell() = default;
    // A short notice for the user outside the dictation display (the panel may be gone by then).
    virtual void showNotice(const QString& message) = 0;
    // The same, worded when it shows (where a text of ours is).
    virtual void showTextNotice(const TextNotice& notice) = 0;
    // The onboarding window is on screen: its own practice step takes the dictation.
    virtual bool isOnboardingVisible() const = 0;
};
