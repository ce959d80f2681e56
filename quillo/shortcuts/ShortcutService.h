#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The global shortcuts and the hold-key monitor as the controller drives them.
class ShortcutService {
public:
    virtual ~ShortcutService() = default;
    // Removes every handler, then registers the shortcut handlers and the push-to-talk shortcut.
    virtual void setupKeyboardShortcuts() = 0;
    // Applies "customShortcut" to the prompt-picker shortcut.
    virtual void applyCustomShortcut() = 0;
    virtual void setupFnKeyMonitor() = 0;
    // The three installation steps in order: hold key, handlers, custom shortcut.
    virtual void setupAllShortcuts() = 0;
    virtual void setEnabled(const QStringList& names, bool enabled) = 0;
    // The display text of a named shortcut, nothing when the name has none.
    virtual std::optional<QString> displayText(const QString& name) const = 0;
};
