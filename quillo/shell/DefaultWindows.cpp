/*
 * Creates the shell's windows on demand. Each create method builds a new top-level widget over the
 * platform and UserDefaults::standard(), and wires any completion signal back to the ShellActions
 * it was given. provides returns true for every kind, so the shell may ask for any window.
 */
#include "DefaultWindows.h"

#include "Analytics.h"
#include "DashboardView.h"
#include "DashboardViewModel.h"
#include "HoldKeyMonitor.h"
#include "OnboardingView.h"
#include "Platform.h"
#include "PromptsManagementView.h"
#include "ShellActions.h"
#include "ShortcutRegistry.h"
#include "SettingsView.h"
#include "ShortcutSymbols.h"
#include "UserPromptsManager.h"
#include "VocabularyView.h"
#include "UserDefaults.h"
#include "SettingsKeys.h"

#include <QWidget>

bool DefaultWindows::provides(Kind) const { return true; }

QWidget* DefaultWindows::createSettings(ShellActions& shell)
{
    auto* window = new SettingsView(m_platform, m_session, UserDefaults::standard());
    window->setObjectName(QStringLiteral("settingsWindow"));
    // The shell is passed on so that a changed prompt-picker shortcut can rebuild the status menu.
    window->setShell(&shell);
    return window;
}

QWidget* DefaultWindows::createPromptEditor(ShellActions& shell)
{
    // A store of its own, loaded now: each opening shows what is stored, nothing unsaved from before.
    auto* window = new PromptsManagementView(new UserPromptsManager(UserDefaults::standard()));
    // The lambda holds the shell by reference and has no context object, so the ShellActions must
    // outlive the window.
    QObject::connect(window, &PromptsManagementView::finished, [&shell] { shell.promptEditorDidFinish(); });
    return window;
}

QWidget* DefaultWindows::createVocabulary(ShellActions&)
{
    auto* window = new VocabularyView;
    // A fixed starting size; nothing else here sizes the vocabulary window.
    window->resize(480, 600);
    return window;
}

QWidget* DefaultWindows::createDashboard(ShellActions&)
{
    // Without a hold-key monitor, the dashboard names Right Control, the same default that
    // defaultHoldKeyName gives.
    const QString holdKey = m_platform.holdKeyMonitor
        ? m_platform.holdKeyMonitor->keyName()
        : ShortcutSymbols::holdKeyName(ShortcutSymbols::RightControlKeysym);
    return new DashboardView(new DashboardViewModel(m_platform.clock.get()), UserDefaults::standard(), holdKey);
}

QWidget* DefaultWindows::createOnboarding(ShellActions& shell)
{
    // The practice members are read when the window is created. Before setPractice runs, the fix
    // pointer is null and the voice optional is empty.
    OnboardingServices services{m_platform, UserDefaults::standard(), Analytics::shared(), &shell, m_practiceFix,
        m_practiceVoice};
    auto* window = new OnboardingView(std::move(services));
    // Held by reference like the prompt editor's, so the same lifetime rule applies to the shell.
    QObject::connect(window, &OnboardingView::onboardingCompleted, [&shell] { shell.onboardingCompleted(); });
    return window;
}
