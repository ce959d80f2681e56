#pragma once

#include "DarkWindowFrame.h"

#include <QStringList>
#include <functional>

class OnboardingButton;
class AccountSession;

// The small dark window after a sign-in: Quillo is ready, here are the prompt-picker keys and the
// hold key for voice. Each time it is shown it installs the stored session in the client again,
// looks up the e-mail address and identifies the user to the analytics client. "Start using
// Quillo" records its event and runs onFinish.
class SuccessView : public DarkWindowFrame {
    Q_OBJECT
public:
    static constexpr QSize kSize{480, 440};

    SuccessView(AccountSession& manager, const QStringList& pickerKeys, const QString& holdKeyName,
        std::function<void()> onFinish, QWidget* parent = nullptr);

    OnboardingButton* startButton() const { return m_start; }
    // Tapping "Start using Quillo".
    void finish();

signals:
    // restoreSession's end, for tests: "identified", "no email", "failed" or "no session".
    void sessionRestored(const QString& outcome);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void restoreSession();
    QWidget* buildContent(const QStringList& pickerKeys, const QString& holdKeyName);

    AccountSession& m_manager;
    std::function<void()> m_onFinish;
    OnboardingButton* m_start = nullptr;
};
