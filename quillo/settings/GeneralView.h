#pragma once

#include "Announcement.h"

#include <QFrame>

class QCheckBox;
class LaunchAtLogin;
class RadioButton;
class ShortcutRecorder;
class ShortcutRegistry;
class UserDefaults;

// The card of general options: launch at login, GPT-4 for text fixes, and the voice key: the
// hold key (the stand-in for Fn) or a custom push-to-talk shortcut with its recorder.
//
// The GPT-4 choice and the voice choice are read once, when the card is made. Each time the card
// is shown it gives "isFnKeyEnabled" its one-time default and sets push-to-talk's shortcut from
// "voiceShortcut" again; the launch-at-login switch shows what is on disk then.
class GeneralView : public QFrame {
    Q_OBJECT
public:
    GeneralView(ShortcutRegistry& registry, LaunchAtLogin& launchAtLogin, UserDefaults& defaults,
        const QString& holdKeyName, QWidget* parent = nullptr);

    bool useCustomShortcut() const { return m_useCustomShortcut; }
    // Stores the choice as "isFnKeyEnabled" (its opposite): it turns the hold key on or off;
    // "voiceShortcut" stays as it is and dictates in both modes.
    void setVoiceMode(bool useCustomShortcut);

    QCheckBox* launchAtLoginSwitch() const { return m_launchAtLogin; }
    QLabel* launchAtLoginError() const { return m_launchError; }
    QCheckBox* gpt4Switch() const { return m_gpt4; }
    RadioButton* holdKeyChoice() const { return m_holdKeyChoice; }
    RadioButton* customShortcutChoice() const { return m_customChoice; }
    ShortcutRecorder* voiceRecorder() const { return m_recorder; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setFnKeyDefaultIfNeeded();
    void restoreVoiceShortcut();
    void showLaunchAtLogin();
    void changeLaunchAtLogin(bool enabled);
    void showVoiceMode();

    QString m_holdKeyName;
    ShortcutRegistry& m_registry;
    LaunchAtLogin& m_launch;
    UserDefaults& m_defaults;
    bool m_useCustomShortcut = false;
    QCheckBox* m_launchAtLogin = nullptr;
    NoticeLabel* m_launchError = nullptr;
    QCheckBox* m_gpt4 = nullptr;
    RadioButton* m_holdKeyChoice = nullptr;
    RadioButton* m_customChoice = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
};
