#pragma once

#include "Announcement.h"
#include "OnboardingStep.h"
#include "PracticeTextView.h"

#include <QPointer>
#include <QStringList>
#include <optional>

class Analytics;
class LocalKeyMonitor;
class OnboardingButton;
class PracticeFixRoad;
class QHBoxLayout;
class QLabel;
class TaskMark;
class UserDefaults;
struct LocalKeyEvent;

// The first text-fix practice: the user selects words of a misspelt sentence and presses the
// prompt-picker shortcut ("customShortcut"); the real picker opens just above the words, and the
// chosen prompt's answer replaces them in the box. Pressing the shortcut completes the step
// ("Next" shows); a fix that fails says why and the user may try again or go on.
//
// The global shortcuts are off while the onboarding is open: the page listens to the keys of our
// own windows while it is the current page.
class TextFixPractice : public OnboardingStepView {
    Q_OBJECT
public:
    // `analytics` default: Analytics::shared().
    TextFixPractice(PracticeFixRoad& fix, UserDefaults& defaults, Analytics* analytics = nullptr,
        QWidget* parent = nullptr);
    ~TextFixPractice() override;

    static const QString sampleText;

    // Where the picker goes: centred over the selection, 10 px above it, at least 10 px inside the
    // screen's left, right and top edges.
    static QRect pickerGeometry(const QRect& selection, const QRect& screen);

    PracticeTextView* textView() const { return m_box; }
    QString currentText() const { return m_box->text(); }
    bool hasCompletedTask() const { return m_hasCompletedTask; }
    bool showsCompletionMark() const { return m_showCompletionMark; }
    bool isShowingKeyAnimation() const { return m_isShowingKeyAnimation; }
    QStringList animatedKeys() const { return m_animatedKeys; }
    OnboardingButton* nextButton() const { return m_next; }
    QLabel* guidanceLabel() const { return m_guidance; }
    QLabel* successLabel() const { return m_success; }
    NoticeLabel* noticeLabel() const { return m_notice; }
    bool isListening() const;

protected:
    void activeChanged(bool active) override;

private:
    bool handleShortcutKey(const LocalKeyEvent& event);
    bool hasSelection() const;
    void refreshShortcutKeys();
    void pulseShortcutKeys();
    void setShowingKeyAnimation(bool showing);
    void onTextChanged();
    void openPicker();
    void showNotice(const QString& notice);
    void updateView();

    PracticeFixRoad& m_fix;
    UserDefaults& m_defaults;
    Analytics* m_analytics;
    LocalKeyMonitor* m_monitor = nullptr;
    PracticeTextView* m_box = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_guidanceRow = nullptr;
    TaskMark* m_mark = nullptr;
    QLabel* m_guidance = nullptr;
    QHBoxLayout* m_keycaps = nullptr;
    QWidget* m_successRow = nullptr;
    QLabel* m_success = nullptr;
    NoticeLabel* m_notice = nullptr;
    OnboardingButton* m_next = nullptr;
    int m_pulseCycle = 0; // a newer cycle ends the older one
    QStringList m_animatedKeys;
    bool m_showCompletionMark = false;
    bool m_hasCompletedTask = false;
    bool m_isShowingKeyAnimation = false;
};
