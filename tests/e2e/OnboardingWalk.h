#pragma once

// The onboarding window of the application under test, driven by keyboard as a new user goes through it.
#include "QuilloUnderTest.h"

// The onboarding window of the application under test, walked by keyboard page by page.
class OnboardingWalk {
public:
    explicit OnboardingWalk(QuilloUnderTest& app)
        : m_app(app)
    {
    }

    std::optional<ShownWindow> window() const
    {
        for (const ShownWindow& w : m_app.windows())
            if (shape::onboarding(w.rect))
                return w;
        return std::nullopt;
    }

    // The onboarding's slide is over and its page painted, for the keys and the screenshot after.
    bool pageSettled() const
    {
        const std::optional<ShownWindow> shown = window();
        if (shown && waitForStillPicture(shown->rect))
            return true;
        qWarning() << "the onboarding's page did not settle";
        return false;
    }

    // Presses keys, then `act` when given (a button pressed through the accessibility bus, say),
    // and waits for the step they lead to, its page settled.
    bool stepWith(const QStringList& pressed, int step, const std::function<bool()>& act = {})
    {
        const qsizetype from = m_app.mark();
        for (const QString& key : pressed) {
            if (!keys({key}))
                return false;
        }
        if (act && !act())
            return false;
        if (!m_app.waitForLog(QStringLiteral("Onboarding step %1").arg(step), from)) {
            qWarning().noquote() << "not at step" << step << m_app.tail();
            return false;
        }
        return pageSettled();
    }

    // The accessibility page: its button has the keyboard. Already on, it is "Continue"; else it
    // is "Enable Access", which turns it on; "Access Granted!" then waits for Continue.
    bool passAccessibility()
    {
        const qsizetype from = m_app.mark();
        if (!pageSettled() || !keys({"Return"}))
            return false;
        const auto granted = [&] { return m_app.logged(QStringLiteral("Accessibility access granted"), from); };
        const auto movedOn = [&] { return m_app.logged(QStringLiteral("Onboarding step 2"), from); };
        if (!QTest::qWaitFor([&] { return granted() || movedOn(); }, 15000)) {
            qWarning().noquote() << "the accessibility page did not answer" << m_app.tail();
            return false;
        }
        if (granted()) {
            if (m_app.waitForLog(QStringLiteral("Onboarding step 2"), from, 1000)) {
                qWarning() << "the accessibility page moved on without Continue";
                return false;
            }
            screenshot("onboarding-1-granted");
            if (!keys({"Return"}))
                return false;
        }
        if (!m_app.waitForLog(QStringLiteral("Onboarding step 2"), from, 15000)) {
            qWarning().noquote() << "the accessibility page did not move on" << m_app.tail();
            return false;
        }
        return pageSettled();
    }

    // The microphone page (reached after `from`): the probe finds the fake microphone and
    // "Continue" takes the keyboard.
    bool passMicrophone(qsizetype from)
    {
        if (!m_app.waitForLog(QStringLiteral("Checking microphone status: 0"), from, 15000)) {
            qWarning().noquote() << "the microphone was not found" << m_app.tail();
            return false;
        }
        return stepWith({"Return"}, 3);
    }

    // The prompt shortcut on a practice box: the picker opens and takes the keyboard, Return runs
    // its first prompt, and the keyboard comes back to the onboarding.
    bool promptInPractice(const QString& shortcut)
    {
        const qsizetype from = m_app.mark();
        const quint64 onboarding = activeWindowId();
        if (!keys({shortcut}) || !m_app.waitForLog(QStringLiteral("Practice picker opened on"), from))
            return false;
        if (!QTest::qWaitFor(
                [&] {
            const quint64 active = activeWindowId();
            return active != onboarding && active != 0;
                },
                5000))
            return false;
        // The picker shown and painted, as a user sees it before choosing.
        if (!waitForStillPicture())
            return false;
        return keys({"Return"}) && QTest::qWaitFor([&] { return activeWindowId() == onboarding; }, 10000);
    }

private:
    QuilloUnderTest& m_app;
};

// Ctrl+A in the onboarding's practice box, once it has taken the keyboard (a moment after its page
// shows).
inline bool selectAllInPractice(QuilloUnderTest& app)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const qsizetype from = app.mark();
        if (!keys({"ctrl+a"}))
            return false;
        if (app.waitForLog(QStringLiteral("Selection changed - Range: { 0 ,"), from, 1000))
            return true;
    }
    return false;
}
