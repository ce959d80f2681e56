#pragma once

#include <QWidget>

class AccountView;
class GeneralView;
class QLabel;
class QPushButton;
struct Platform;
class AccountSession;
class UserDefaults;

// The General tab: the account box, the general options card, whether desktop accessibility is
// on (with the way to turn it on) and the build and version numbers. The accessibility state is
// read each time the tab is shown.
class GeneralTabView : public QWidget {
    Q_OBJECT
public:
    GeneralTabView(Platform& platform, AccountSession& session, UserDefaults& defaults, QWidget* parent = nullptr);

    AccountView* accountView() const { return m_account; }
    GeneralView* generalView() const { return m_general; }
    bool isAccessibilityGranted() const { return m_accessibilityGranted; }
    QLabel* accessibilityStatus() const { return m_status; }
    QPushButton* turnOnAccessibilityButton() const { return m_turnOn; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void checkAccessibility();
    void showAccessibility();

    Platform& m_platform;
    AccountView* m_account = nullptr;
    GeneralView* m_general = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_turnOn = nullptr;
    bool m_accessibilityGranted = false;
};
