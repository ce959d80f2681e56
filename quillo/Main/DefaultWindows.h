#pragma once

#include "ShellServices.h"

// The windows of this build. Each area plugs its real window in here as it arrives.
class DefaultWindows final : public ShellWindows {
public:
    bool provides(Kind kind) const override;
    QWidget* createDashboard() override;
    QWidget* createOnboarding() override;
    QWidget* createSettings() override { return nullptr; }
    QWidget* createPromptEditor() override { return nullptr; }
    QWidget* createVocabulary() override { return nullptr; }
};
