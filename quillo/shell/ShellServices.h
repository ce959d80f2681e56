#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;
class ShellActions;

// The windows the application controller makes on demand. Each builder returns a new top-level
// widget; the controller owns it, shows it and forgets it when it closes. A window asks the shell
// for what it needs through the ShellActions it is built with.
class ShellWindows {
public:
    enum class Kind { Dashboard, Onboarding, Settings, PromptEditor, Vocabulary };
    virtual ~ShellWindows() = default;
    // Windows this build cannot make get no menu item.
    virtual bool provides(Kind kind) const = 0;
    virtual QWidget* createDashboard(ShellActions& shell) = 0;
    virtual QWidget* createOnboarding(ShellActions& shell) = 0;
    virtual QWidget* createSettings(ShellActions& shell) = 0;
    virtual QWidget* createPromptEditor(ShellActions& shell) = 0;
    virtual QWidget* createVocabulary(ShellActions& shell) = 0;
};
