#pragma once

#include "Announcement.h"
#include "OnboardingStep.h"
#include "PracticeVoice.h"

#include <QStringList>

class Analytics;
class KeyboardButton;
class OnboardingButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class RecordingDot;
class ShortcutRecorder;
class PracticeDictation;
class UserDefaults;

// The first dictation: the page shows the voice key as keycaps and, while it is the current page,
// listens for it in our own window (the global hold-key monitor is suspended while the onboarding
// is open). Holding it opens the real dictation panel and records; what is heard shows on a card
// as it comes, and releasing it finishes: the transcript stays on the card and unlocks "Next".
// The user may record another voice shortcut here ("voiceShortcut") or go back to the hold key.
// When a dictation fails (no microphone, the speech service out of reach, nothing heard) the page
// says why; the user may try again or skip the practice.
class VoicePractice : public OnboardingStepView {
    Q_OBJECT
public:
    // `dictation` outlives the page; `analytics` default: Analytics::shared().
    VoicePractice(PracticeDictation& dictation, const PracticeVoice& voice, UserDefaults& defaults,
        Analytics* analytics = nullptr, QWidget* parent = nullptr);
    ~VoicePractice() override;

    static const QString sampleSentence;

    QStringList currentShortcut() const { return m_currentShortcut; }
    bool isKeyPressed() const { return m_isKeyPressed; }
    bool showsTranscription() const { return m_showTranscription; }
    QString currentText() const { return m_currentText; }
    bool hasCompletedTask() const { return m_hasCompletedTask; }
    bool isRecordingShortcut() const { return m_isRecordingShortcut; }
    bool isListening() const;

    PracticeDictation& practiceDictation() const { return m_dictation; }
    ShortcutRecorder* recorder() const { return m_recorder; }
    RecordingDot* recordingDot() const { return m_dot; }
    QWidget* card() const { return m_card; }
    QLabel* cardText() const { return m_cardText; }
    NoticeLabel* noticeLabel() const { return m_notice; }
    OnboardingButton* nextButton() const { return m_next; }
    OnboardingButton* skipButton() const { return m_skip; }
    QPushButton* changeShortcutButton() const { return m_change; }
    QToolButton* resetButton() const { return m_reset; }

    void startShortcutRecording();
    void cancelShortcutRecording();
    void resetToHoldKey();

protected:
    void activeChanged(bool active) override;

private:
    void startMonitoring();
    void stopMonitoring();
    void saveVoiceShortcut(const QStringList& symbols);
    void setKeyPressed(bool pressed);
    void showTranscript(const QString& transcript);
    void onTranscript(const QString& transcript, bool repeated);
    void showNotice(const QString& message);
    void updateView();
    QString holdKeyName() const;

    PracticeVoice m_voice;
    UserDefaults& m_defaults;
    Analytics* m_analytics;
    PracticeDictation& m_dictation; // also the page's key monitor
    QTimer* m_cardHide = nullptr;

    QToolButton* m_reset = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_shortcutBlock = nullptr;
    QHBoxLayout* m_keycaps = nullptr;
    QPushButton* m_change = nullptr;
    QWidget* m_recordingBlock = nullptr;
    RecordingDot* m_dot = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
    OnboardingButton* m_cancel = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_cardTitle = nullptr;
    QLabel* m_cardText = nullptr;
    NoticeLabel* m_notice = nullptr;
    OnboardingButton* m_next = nullptr;
    OnboardingButton* m_tryFirst = nullptr;
    OnboardingButton* m_skip = nullptr;

    QStringList m_currentShortcut;
    QString m_currentText;
    bool m_isKeyPressed = false;
    bool m_showTranscription = false;
    bool m_hasCompletedTask = false;
    bool m_isRecordingShortcut = false;
    bool m_failed = false;
};
