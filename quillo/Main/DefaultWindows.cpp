#include "DefaultWindows.h"

#include "AppDelegate.h"
#include "NotificationCenter.h"
#include "Platform.h"
#include "ShortcutRegistry.h"
#include "SettingsView.h"
#include "VocabularyView.h"
#include "UserDefaults.h"
#include "SettingsKeys.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

bool DefaultWindows::provides(Kind kind) const
{
    return kind != Kind::PromptEditor;
}

QWidget* DefaultWindows::createSettings()
{
    auto* window = new SettingsView(m_platform, m_session, UserDefaults::standard());
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setMenuRebuild([] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->setupMenuBar();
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
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("dashboardWindow"));
    window->setMinimumSize(800, 500);
    auto* layout = new QVBoxLayout(window);
    auto* title = new QLabel(QStringLiteral("Quillo"));
    QFont font = title->font();
    font.setPixelSize(24);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    const auto& defaults = UserDefaults::standard();
    layout->addWidget(new QLabel(QStringLiteral("Words dictated: %1").arg(defaults.intValue("totalWordsDictated").value_or(0))));
    layout->addWidget(new QLabel(QStringLiteral("Weekly streak: %1").arg(defaults.intValue("weeklyStreak").value_or(1))));
    layout->addStretch();
    return window;
}

QWidget* DefaultWindows::createOnboarding()
{
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("onboardingWindow"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QStringLiteral("Welcome to Quillo")));
    auto* start = new QPushButton(QStringLiteral("Start using Quillo"));
    layout->addWidget(start);
    QObject::connect(start, &QPushButton::clicked, window, [window] {
        UserDefaults::standard().setBool(SettingsKeys::hasCompletedOnboarding, true);
        NotificationCenter::defaultCenter().post(QStringLiteral("hasCompletedOnboarding"));
        window->close();
    });
    return window;
}
