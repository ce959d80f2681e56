#pragma once

// What the windows ask of the shell that made them: the application controller implements it and
// hands it to every window builder, so no window reaches the controller through a global.
class ShellActions {
public:
    virtual ~ShellActions() = default;
    // The tray menu shows changed settings (languages, shortcut keys) only once it is rebuilt.
    virtual void rebuildMenu() = 0;
    // Points the user at the tray icon (nothing without one).
    virtual void showReminderPopover() = 0;
    // The onboarding is complete: the shortcuts it held back are installed.
    virtual void onboardingCompleted() = 0;
    // The prompt editor's finish action: its window closes and is forgotten.
    virtual void promptEditorDidFinish() = 0;
};
