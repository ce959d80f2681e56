#pragma once

#include "ShellServices.h"

// The windows of this build. Each area plugs its real window in here as it arrives.
struct Platform;
class SupabaseManager;

class DefaultWindows final : public ShellWindows {
public:
    DefaultWindows(Platform& platform, SupabaseManager& session)
        : m_platform(platform)
        , m_session(session)
    {
    }
    bool provides(Kind kind) const override;
    QWidget* createDashboard() override;
    QWidget* createOnboarding() override;
    QWidget* createSettings() override;
    QWidget* createPromptEditor() override;
    QWidget* createVocabulary() override;

private:
    Platform& m_platform;
    SupabaseManager& m_session;
};
