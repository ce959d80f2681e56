#pragma once

#include "OnboardingStep.h"

#include <QStringList>
#include <QTimer>

class KeycapRow;
class OnboardingButton;
class QLabel;
class QStackedLayout;
class QVariantAnimation;
class ShortcutRegistry;
class UserDefaults;
class RecordingDot;

// The prompt-shortcut page: shows the shortcut stored under "customShortcut" as keycaps and
// records a new one. While it records, every global shortcut is given back (so the old one does
// not fire) and every key press of the application comes here. A press of modifiers + one key is
// checked like every recorder checks it, and also refused when another program holds the
// combination; a refusal shows why and the recording goes on. Esc or "Cancel" ends it and keeps
// the shortcut as it was.
class PromptShortcutStep : public OnboardingStepView {
    Q_OBJECT
public:
    PromptShortcutStep(ShortcutRegistry& registry, UserDefaults& defaults, QWidget* parent = nullptr);
    ~PromptShortcutStep() override;

    bool isRecording() const { return m_recording; }
    // The stored symbol array the page shows.
    QStringList recordedKeys() const { return m_keys; }
    // The keycap labels shown ("Alt", "J").
    QStringList keycapLabels() const;
    QString hintText() const;
    QString liveText() const;

    void startRecording();
    void stopRecording();

protected:
    void activeChanged(bool active) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleKeyPress(const QKeyEvent& event);
    void showKeys();
    void showHint(const QString& text);

    ShortcutRegistry& m_registry;
    UserDefaults& m_defaults;
    QStringList m_keys;
    bool m_recording = false;
    QStackedLayout* m_screens;
    KeycapRow* m_keycaps;
    QLabel* m_title;
    QLabel* m_subtitle;
    OnboardingButton* m_change;
    OnboardingButton* m_next;
    QLabel* m_prompt;
    RecordingDot* m_dot;
    QLabel* m_live;
    QLabel* m_hint;
    OnboardingButton* m_cancel;
};
