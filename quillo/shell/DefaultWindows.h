#pragma once

#include "PracticeVoice.h"
#include "ShellServices.h"

#include <optional>

// The windows of this build. Each area plugs its real window in here as it arrives.
struct Platform;
class AccountSession;
class PracticeFixRoad;

class DefaultWindows final : public ShellWindows {
public:
    DefaultWindows(Platform& platform, AccountSession& session)
        : m_platform(platform)
        , m_session(session)
    {
    }
    bool provides(Kind kind) const override;
    QWidget* createDashboard(ShellActions& shell) override;
    QWidget* createOnboarding(ShellActions& shell) override;
    QWidget* createSettings(ShellActions& shell) override;
    QWidget* createPromptEditor(ShellActions& shell) override;
    QWidget* createVocabulary(ShellActions& shell) override;

    // The onboarding's practice pages run on these once the composition root has built them.
    void setPractice(PracticeFixRoad* fix, PracticeVoice voice)
    {
        m_practiceFix = fix;
        m_practiceVoice = std::move(voice);
    }

private:
    PracticeFixRoad* m_practiceFix = nullptr;
    std::optional<PracticeVoice> m_practiceVoice;
    Platform& m_platform;
    AccountSession& m_session;
};
