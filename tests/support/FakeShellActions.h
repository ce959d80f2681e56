#pragma once

#include "ShellActions.h"

// Counts what the windows ask of the shell.
class FakeShellActions final : public ShellActions {
public:
    void rebuildMenu() override { ++menuRebuilds; }
    void showReminderPopover() override { ++reminders; }
    void onboardingCompleted() override { ++onboardingCompletions; }
    void promptEditorDidFinish() override { ++promptEditorFinishes; }

    int menuRebuilds = 0;
    int reminders = 0;
    int onboardingCompletions = 0;
    int promptEditorFinishes = 0;
};
