#pragma once

#include "OnboardingServices.h"
#include "OnboardingStep.h"

#include <QList>
#include <QPoint>
#include <optional>
#include <QWidget>

class BackButton;
class QVariantAnimation;

// The onboarding window: a 520 px square, rounded and translucent, whose nine pages stand side
// by side and slide the current one into view. It stores the step after every move (a restart
// resumes there), moves with the arrow keys while it is open, and completes the onboarding when
// the user moves on from the last page.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // Off-screen pages wait 1.2 window widths to either side.
    static constexpr int offscreenOffset = 624;
    static constexpr int stepInset = 40;
    static constexpr int slideMs = 300;

    explicit OnboardingView(OnboardingServices services, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingStep currentStep() const { return m_current; }
    OnboardingStepView* page(OnboardingStep step) const { return m_pages.value(int(step)); }
    BackButton* backButton() const { return m_back; }
    // A page's horizontal offset from the step area for the current step.
    int stepOffset(OnboardingStep step) const;

    void moveToNextStep();
    void moveToPreviousStep();

    // The step a new window opens at: "LastOnboardingStep" when it names one, else the welcome.
    static OnboardingStep startingStep(const UserDefaults& defaults);

signals:
    // Completed (not skipped): stored as done, the shortcuts may be installed.
    void onboardingCompleted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Hands the window to the window manager's move (a seam for tests); false when it cannot.
    virtual bool beginSystemMove();

private:
    void moveTo(OnboardingStep step);
    void completeOnboarding();
    void layoutPages(qreal progress);
    void finishSlide();
    void installKeyMonitor();
    void removeKeyMonitor();
    bool handleKey(QKeyEvent* key);

    OnboardingServices m_services;
    QList<OnboardingStepView*> m_pages;
    OnboardingStep m_current;
    // Where each page started when the running slide began.
    QList<int> m_slideFrom;
    QVariantAnimation* m_slide;
    BackButton* m_back;
    QWidget* m_closeButton;
    bool m_keyMonitorInstalled = false;
    // Where a left press went down, until it is released or becomes a move.
    std::optional<QPoint> m_pressPosition;
};
