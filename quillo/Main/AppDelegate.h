#pragma once

#include "DictationShell.h"

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <memory>

class AppState;
class QAction;
class QMenu;
class QWidget;
class SharedData;
class ShellWindows;
class ShortcutService;
class StatusItem;
class SupabaseManager;
class Updater;
struct Platform;

// The single application controller: owns every window, panel and the tray item, and runs
// start-up. Other controllers (text fix, dictation) reach it through AppDelegate::shared(); the
// dictation asks it through DictationShell.
class AppDelegate : public QObject, public DictationShell {
    Q_OBJECT
public:
    struct Services {
        ShellWindows* windows = nullptr;       // required
        ShortcutService* shortcuts = nullptr;  // optional until the shortcut service exists
        SupabaseManager* session = nullptr;    // optional (tests)
    };

    AppDelegate(Platform& platform, Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* shared();

    void applicationDidFinishLaunching();

    // Shortcuts
    void setupAllShortcuts();
    ShortcutService* shortcuts() const { return m_services.shortcuts; }
    void setShortcutService(ShortcutService* shortcuts) { m_services.shortcuts = shortcuts; }

    // Status menu and its actions
    void setupMenuBar();
    void toggleLanguage(QAction* sender);
    void selectLanguage(QAction* sender);
    void showSettingsWindowC() { showSettings(); }
    void promptScreenView() { showPromptEditor(); }
    void vocabularyView() { showVocabulary(); }
    void onboardingFlowC() { showOnboarding(); }
    void openQuilloAIWebsite();
    void openQuilloWebsite();
    void submitFeedback();
    void checkForUpdates();

    // Windows and the close router
    void showDashboard();
    void showOnboarding();
    void showSettings();
    void showPromptEditor();
    void showVocabulary();
    void windowWillClose(QWidget* window);

    // A short message for the user: a desktop notice, or a small popup when there is no tray.
    void showNotice(const QString& message) override;
    bool isOnboardingVisible() const override;

    // Arguments handed over by a second start (a sign-in link, or nothing: bring Quillo forward).
    void handleArguments(const QStringList& arguments);

    Platform& platform() const { return m_platform; }
    int menuBuildCount() const { return m_menuBuilds; }

    // Fields, in the order start-up gives them their values.
    Updater* updaterController = nullptr;
    AppState* appState = nullptr;
    QPointF lastMousePosition;
    QObject* mouseTap = nullptr;
    SharedData* sharedData = nullptr;
    bool fixxxxing = false;
    QPointer<QWidget> promptManagementWindow;
    QPointer<QWidget> onboardingWindow;
    QPointer<QWidget> settingsWindow;
    QPointer<QWidget> signInSuccessWindow;
    QPointer<QWidget> suggestionWindow;
    QPointer<QWidget> loadingRing;
    QPointer<QWidget> dashboardWindow;
    QPointer<QWidget> popover;
    std::unique_ptr<StatusItem> statusItem;
    QPointer<QWidget> bottomPanel;
    QPointer<QObject> transcriptionViewModel;
    QDateTime lastHoldReleaseTime;
    bool lastFnKeyState = false;
    QPointer<QWidget> vocabularyWindow;
    QString collectedContext;

signals:
    void menuRebuilt();
    void windowShown(QWidget* window);
    void updateMessage(const QString& message);
    void linkReceived(const QUrl& url);
    void noticeShown(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* adoptWindow(QWidget* window, const QString& title);
    void raise(QWidget* window);
    void openPage(const QString& path);
    void ensureReachableWithoutTray();
    void toggleShownLanguage(QAction* action, bool shownChecked);
    void onNotification(const QString& name);

    Platform& m_platform;
    Services m_services;
    QMenu* m_menu = nullptr;
    int m_menuBuilds = 0;
    bool m_trayFallbackShown = false;
    bool m_rebuildWhenHidden = false;
    bool m_quitting = false;
};
