#pragma once

#include "OnboardingStep.h"


class AccessibilityService;
class OnboardingButton;
class PermissionObserver;
class Permissions;
class QLabel;
class WindowSystem;

// The accessibility page. Quillo reads selections and types fixes through the desktop's
// accessibility service (AT-SPI) and XTest; the page explains that, turns the service on when
// the user asks, and moves on by itself once the desktop says it is on. Programs started before
// read the setting only when they start again, which the page says.
class PermissionsView : public OnboardingStepView {
    Q_OBJECT
public:
    // `windows` brings the onboarding back to the front once access is granted; without it, it stays put.
    PermissionsView(Permissions& permissions, AccessibilityService& accessibility, WindowSystem* windows = nullptr,
        QWidget* parent = nullptr);

    PermissionObserver& observer() const { return *m_observer; }
    QString titleText() const;
    QString buttonText() const;
    QString noticeText() const;

private:
    void showState(bool granted);
    void buttonClicked();
    void grantedChanged(bool granted);
    void bringToFront();

    AccessibilityService& m_accessibility;
    WindowSystem* m_windows;
    PermissionObserver* m_observer;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_explanation;
    QLabel* m_notice;
    OnboardingButton* m_button;
};
