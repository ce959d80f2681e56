#pragma once

#include "Announcement.h"
#include "OnboardingStep.h"
#include "PracticeVoice.h"

#include <QStringList>
#include <optional>

class Analytics;
class ListeningCard;
class OnboardingButton;
class PracticeDictation;
class PracticeFixRoad;
class PracticeTextView;
class QLabel;
class TaskMark;
class UserDefaults;
struct LocalKeyEvent;

// The closing practice: both features once more, in order. First the user dictates the sentence
// shown with the voice key; what is heard shows in a practice box as it comes, and the transcript
// becomes the box's text. Then the user selects some of it and presses the prompt shortcut; the
// real picker opens and the chosen prompt's answer replaces the selection. "Next" shows when both
// are done. A failure (no microphone, a service out of reach) is said in plain words; the user may
// try again or skip.
class FinalPractice : public OnboardingStepView {
    Q_OBJECT
public:
    // `fix` and `dictation` outlive the page; `analytics` default: Analytics::shared().
    FinalPractice(PracticeFixRoad& fix, PracticeDictation& dictation, const PracticeVoice& voice,
        UserDefaults& defaults, Analytics* analytics = nullptr, QWidget* parent = nullptr);
    ~FinalPractice() override;

    static const QString textToDictate;

    bool hasCompletedDictation() const { return m_hasCompletedDictation; }
    bool hasCompletedImprovement() const { return m_hasCompletedImprovement; }
    bool showsPromptGuidance() const { return m_showPromptGuidance; }
    bool showsListeningCard() const;
    QStringList currentShortcut() const { return m_currentShortcut; }
    bool isListening() const;

    PracticeDictation& practiceDictation() const { return m_dictation; }
    PracticeTextView* textView() const { return m_box; }
    QLabel* dictationInstruction() const { return m_task1Text; }
    QLabel* promptInstruction() const { return m_task2Text; }
    QWidget* promptTask() const { return m_task2; }
    NoticeLabel* noticeLabel() const { return m_notice; }
    OnboardingButton* nextButton() const { return m_next; }
    OnboardingButton* skipButton() const { return m_skip; }
    ListeningCard* listeningCard() const { return m_listening; }
    // Where the prompt picker opens: centred across `screen`, a tenth of the free height from its top.
    static QRect pickerGeometry(const QRect& screen);

protected:
    void activeChanged(bool active) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool handlePageKey(const LocalKeyEvent& event);
    void showPromptPanel();
    void showLiveText(const QString& text);
    void onTranscript(const QString& transcript, bool repeated);
    void restoreBox();
    void setBoxText(const QString& text);
    void onTextChanged();
    void showNotice(const QString& message);
    void updateView();
    void placeListeningCard();
    QString holdKeyName() const;

    PracticeFixRoad& m_fix;
    PracticeDictation& m_dictation; // also the page's key monitor
    PracticeVoice m_voice;
    UserDefaults& m_defaults;
    Analytics* m_analytics;

    TaskMark* m_task1Mark = nullptr;
    QLabel* m_task1Text = nullptr;
    QWidget* m_task2 = nullptr;
    TaskMark* m_task2Mark = nullptr;
    QLabel* m_task2Text = nullptr;
    PracticeTextView* m_box = nullptr;
    QLabel* m_selectHint = nullptr;
    NoticeLabel* m_notice = nullptr;
    OnboardingButton* m_next = nullptr;
    OnboardingButton* m_skip = nullptr;
    ListeningCard* m_listening = nullptr;

    QStringList m_currentShortcut;
    QStringList m_promptShortcut;
    bool m_hasCompletedDictation = false;
    bool m_hasCompletedImprovement = false;
    bool m_showFloatingUI = false;
    bool m_showPromptGuidance = false;
    bool m_settingBox = false;              // the page itself changes the box's text
    std::optional<QString> m_boxBeforeLive; // the box's text before a running dictation's texts
    bool m_failed = false;
    bool m_dictationFailed = false; // the last dictation failed; the next one starting clears it
};
