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

// The global shortcuts and the hold-key monitor as the controller drives them.
class ShortcutService {
public:
    virtual ~ShortcutService() = default;
    // Removes every handler, then registers the shortcut handlers and the push-to-talk shortcut.
    virtual void setupKeyboardShortcuts() = 0;
    // Applies "customShortcut" to the prompt-picker shortcut.
    virtual void applyCustomShortcut() = 0;
    virtual void setupFnKeyMonitor() = 0;
    virtual void setEnabled(const QStringList& names, bool enabled) = 0;
    // The display text of a named shortcut, nothing when the name has none.
    virtual std::optional<QString> displayText(const QString& name) const = 0;
};
