#pragma once

#include <QWidget>
#include <functional>

class ShellActions;
class ShortcutRecorder;
class ShortcutRegistry;
class UserDefaults;

// The Keys tab of the settings window: recorders for "fix" and "PopupFixer". A new prompt-picker
// shortcut is also written to "customShortcut" (cleared: the entry is removed) and the status
// menu is rebuilt so it shows the new keys.
class ShortcutsView : public QWidget {
    Q_OBJECT
public:
    ShortcutsView(ShortcutRegistry& registry, UserDefaults& defaults, QWidget* parent = nullptr);

    // The shell whose status menu shows the keys; set by the window's builder.
    void setShell(ShellActions* shell) { m_shell = shell; }

    // Inputs the host may set; the tab itself does not use them.
    std::function<void()> onFinish;
    bool isTranscriptionShortcutEnabled = false;

    ShortcutRecorder* fixRecorder() const { return m_fix; }
    ShortcutRecorder* promptPickerRecorder() const { return m_promptPicker; }

private:
    UserDefaults& m_defaults;
    ShellActions* m_shell = nullptr;
    ShortcutRecorder* m_fix = nullptr;
    ShortcutRecorder* m_promptPicker = nullptr;
};
