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
    // The name the user knows one of Quillo's own windows by ("reminder"), for what a notice says
    // of it; empty for another application's window and for one of ours the shell does not name.
    virtual QString ownWindowName(quint64 window) const
    {
        Q_UNUSED(window);
        return {};
    }
};
