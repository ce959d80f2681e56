#pragma once

#include <QWidget>
#include <functional>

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

    // Rebuilds the status menu; wired by the application controller.
    void setMenuRebuild(std::function<void()> rebuild) { m_rebuildMenu = std::move(rebuild); }

    // Inputs the host may set; the tab itself does not use them.
    std::function<void()> onFinish;
    bool isTranscriptionShortcutEnabled = false;

    ShortcutRecorder* fixRecorder() const { return m_fix; }
    ShortcutRecorder* promptPickerRecorder() const { return m_promptPicker; }

private:
    UserDefaults& m_defaults;
    std::function<void()> m_rebuildMenu;
    ShortcutRecorder* m_fix = nullptr;
    ShortcutRecorder* m_promptPicker = nullptr;
};
