#pragma once

#include "DictationShell.h"
#include "SignInShell.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class ShellWindows;
class ShortcutService;
class StatusItem;
class SupabaseManager;
class Updater;
class MenuActionsWindow;
class ReminderPopover;
struct Platform;
struct UpdateCheckResult;

// The single application controller: owns the ordinary windows and the tray item, and runs
// start-up. The panels belong to their controllers (picker, loading ring, dictation), which
// reach this one through AppDelegate::shared() when they need it; the dictation asks it
// through DictationShell.
class AppDelegate : public QObject, public DictationShell, public SignInShell {
    Q_OBJECT
public:
    struct Services {
        ShellWindows* windows = nullptr;      // required
        ShortcutService* shortcuts = nullptr; // optional until the shortcut service exists
        SupabaseManager* session = nullptr;   // required for the sign-in success window
    };

    AppDelegate(Platform& platform, Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* shared();

    void applicationDidFinishLaunching();

    // Shortcuts
    void setupAllShortcuts();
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
    // The reminder at the tray icon: shown for Timings::reminderPopoverMs, then closed; nothing
    // happens without a tray icon. togglePopover shows or closes the last one made.
    void showReminderPopover();
    void togglePopover();
    // Quits the application; the windows it closes on the way are not routed as user closes.
    void quit();
    bool isQuitting() const { return m_quitting; }

    // Windows and the close router
    void showDashboard();
    void showOnboarding();
    void showSettings();
    void showPromptEditor();
    void showVocabulary();
    void windowWillClose(QWidget* window);
    // The prompt editor's finish action.
    void promptEditorDidFinish();
    // Closes the window held in that field of the shared controller and forgets it.
    static void closeWindowField(QPointer<QWidget> AppDelegate::*field);
    // The answer of an update check, in a small window (one at a time).
    void showUpdateResult(const UpdateCheckResult& result);

    // A short message for the user: a desktop notice, or a small popup when there is no tray.
    void showNotice(const QString& message) override;
    bool isOnboardingVisible() const override;

    // Arguments handed over by a second start (a sign-in link, or nothing: bring Quillo forward).
    void handleArguments(const QStringList& arguments);
    // Every quillo: link goes to the sign-in flow (linkReceived), which judges it.
    void handleIncomingURL(const QStringList& links);

    // The sign-in success window (one at a time) and its button's action.
    void showSignInSuccess();
    void signInSuccessDidFinish() { closeWindowField(&AppDelegate::signInSuccessWindow); }
    // SignInShell
    void confirmSignIn(const QString& email, std::function<void(bool accepted)> answer) override;
    void signInSucceeded() override;
    void showSignInNotice(const QString& message) override { showNotice(message); }

    int menuBuildCount() const { return m_menuBuilds; }

    // Fields, in the order start-up gives them their values.
    Updater* updaterController = nullptr;
    bool fixxxxing = false; // the busy tray image
    QPointer<QWidget> promptManagementWindow;
    QPointer<QWidget> onboardingWindow;
    QPointer<QWidget> settingsWindow;
    QPointer<QWidget> dashboardWindow;
    std::unique_ptr<StatusItem> statusItem;
    QPointer<QWidget> vocabularyWindow;
    QPointer<ReminderPopover> popover;
    QPointer<QWidget> updateWindow;
    QPointer<QWidget> signInSuccessWindow;
    QPointer<QWidget> signInConfirmWindow;
    // The tray menu's actions in a window, while no tray host shows the menu.
    QPointer<MenuActionsWindow> trayFallbackWindow;

signals:
    void menuRebuilt();
    void windowShown(QWidget* window);
    void linkReceived(const QString& link);
    void noticeShown(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes a builder's window (null when this build has none), sized and centred, or placed at
    // its saved frame when it keeps one.
    QWidget* adoptWindow(QWidget* window, const QString& title, QSize size, const QString& frameKey = QString());
    void raise(QWidget* window);
    void openPage(const QString& path);
    void trayHostChanged(bool available);
    void showTrayFallback();
    bool deferWhileMenuOpen();
    void installMenu(QMenu* menu);
    void onNotification(const QString& name);

    Platform& m_platform;
    Services m_services;
    QMenu* m_menu = nullptr;
    int m_menuBuilds = 0;
    bool m_rebuildWhenHidden = false;
    bool m_trayFallbackOffered = false; // once per spell without a tray host
    bool m_quitting = false;
};
