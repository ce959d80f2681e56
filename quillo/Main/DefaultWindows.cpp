/*
 * Builds each top-level window the controller asks for, giving each view the platform, the session
 * or the standard user defaults it needs. Every kind is reported as provided, so each one gets a
 * menu item. Callbacks that reach back to the controller look up AppDelegate::shared() when they
 * fire and do nothing if there is no delegate, so no window keeps the delegate itself.
 */
#include "DefaultWindows.h"

#include "AppDelegate.h"
#include "Analytics.h"
#include "DashboardView.h"
#include "DashboardViewModel.h"
#include "HoldKeyMonitor.h"
#include "OnboardingView.h"
#include "Platform.h"
#include "PromptsManagementView.h"
#include "ShortcutRegistry.h"
#include "SettingsView.h"
#include "ShortcutSymbols.h"
#include "UserPromptsManager.h"
#include "VocabularyView.h"
#include "UserDefaults.h"
#include "SettingsKeys.h"

#include <QWidget>

bool DefaultWindows::provides(Kind) const { return true; }

QWidget* DefaultWindows::createSettings()
{
    auto* window = new SettingsView(m_platform, m_session, UserDefaults::standard());
    window->setObjectName(QStringLiteral("settingsWindow"));
    // Gives the settings view a way to rebuild the status menu; the delegate is looked up each
    // time this runs, not when the window is made.
    window->setMenuRebuild([] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->setupMenuBar();
    });
    return window;
}

QWidget* DefaultWindows::createPromptEditor()
{
    // A store of its own, loaded now: each opening shows what is stored, nothing unsaved from before.
    auto* window = new PromptsManagementView(new UserPromptsManager(UserDefaults::standard()));
    QObject::connect(window, &PromptsManagementView::finished, [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->promptEditorDidFinish();
    });
    return window;
}

QWidget* DefaultWindows::createVocabulary()
{
    auto* window = new VocabularyView;
    window->resize(480, 600);
    return window;
}

QWidget* DefaultWindows::createDashboard()
{
    // The dashboard's hold-key label comes from the live monitor when the platform has one, and
    // otherwise from the name of the right Control key.
    const QString holdKey = m_platform.holdKeyMonitor
        ? m_platform.holdKeyMonitor->keyName()
        : ShortcutSymbols::holdKeyName(ShortcutSymbols::RightControlKeysym);
    return new DashboardView(new DashboardViewModel, UserDefaults::standard(), holdKey);
}

QWidget* DefaultWindows::createOnboarding()
{
    auto showReminder = [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->showReminderPopover();
    };
    OnboardingServices services{m_platform, UserDefaults::standard(), Analytics::shared(), showReminder, m_practiceFix,
        m_practiceVoice};
    return new OnboardingView(std::move(services));
}
