#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The windows the application controller makes on demand. Each builder returns a new top-level
// widget; the controller owns it, shows it and forgets it when it closes.
class ShellWindows {
public:
    enum class Kind { Dashboard, Onboarding, Settings, PromptEditor, Vocabulary };
    virtual ~ShellWindows() = default;
    // Windows this build cannot make get no menu item.
    virtual bool provides(Kind kind) const = 0;
    virtual QWidget* createDashboard() = 0;
    virtual QWidget* createOnboarding() = 0;
    virtual QWidget* createSettings() = 0;
    virtual QWidget* createPromptEditor() = 0;
    virtual QWidget* createVocabulary() = 0;
};
