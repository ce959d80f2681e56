#pragma once

#include "DictationShell.h"
#include "ShellActions.h"
#include "ShellServices.h"
#include "SignInShell.h"

#include <QObject>
#include <QStringList>
#include <memory>

class Notices;
class ShortcutService;
class StatusMenu;
class AccountSession;
class Updater;
class UserDefaults;
class WindowRouter;
struct Platform;

// The application controller: runs start-up, installs the shortcuts, takes the links and shows
// the notices. The tray menu (StatusMenu) and the ordinary windows (WindowRouter) are its parts;
// the windows reach it through ShellActions, the dictation through DictationShell, the sign-in
// flow through SignInShell.
class AppDelegate : public QObject, public DictationShell, public SignInShell, public ShellActions {
    Q_OBJECT
public:
    struct Services {
        ShellWindows* windows = nullptr;      // required
        ShortcutService* shortcuts = nullptr; // optional until the shortcut service exists
        AccountSession* session = nullptr;    // required for the sign-in success window
    };

    AppDelegate(Platform& platform, Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    // The one way the shortcuts are installed: hold key, handlers, custom shortcut.
    void setupAllShortcuts();
    void setShortcutService(ShortcutService* shortcuts);

    StatusMenu& menu() const { return *m_menu; }
    WindowRouter& windows() const { return *m_windows; }
    Updater& updater() const { return *m_updater; }

    // Quits the application; the windows it closes on the way are not routed as user closes.
    void quit();
    bool isQuitting() const { return m_quitting; }

    // ShellActions
    void rebuildMenu() override;
    void showReminderPopover() override;
    void onboardingCompleted() override;
    void promptEditorDidFinish() override;

    // A short message for the user: a desktop notice, or a small popup when there is no tray; one
    // that comes while another shows follows it.
    void showNotice(const QString& message) override;
    void showTextNotice(const TextNotice& notice) override;
    bool isOnboardingVisible() const override;
    QString ownWindowName(quint64 window) const override;
    // Tells once that changes will not be kept: at once when the settings file cannot be written,
    // else at the first write that fails, naming what could not be written. A write that only
    // another program's lock holds back is "not saved yet" (it is tried again): that notice is taken
    // back while it waits, or followed by one that says so, once the write succeeds.
    void tellUnwritableStores(UserDefaults& defaults);

    // Arguments handed over by a second start (a sign-in link, or nothing: bring Quillo forward).
    void handleArguments(const QStringList& arguments);
    // Every quillo: link goes to the sign-in flow (linkReceived), which judges it.
    void handleIncomingURL(const QStringList& links);

    // SignInShell
    void confirmSignIn(const QString& email, std::function<void(bool accepted)> answer) override;
    void signInSucceeded() override;
    void showSignInNotice(const QString& message) override { showNotice(message); }

signals:
    void linkReceived(const QString& link);
    void noticeShown(const QString& message, int shownMs);

private:
    void openPage(const QString& url);
    void openWindow(ShellWindows::Kind kind);
    void onboardingShown();
    void onboardingClosed();

    Platform& m_platform;
    Services m_services;
    Updater* m_updater = nullptr;
    std::unique_ptr<WindowRouter> m_windows;
    std::unique_ptr<StatusMenu> m_menu;
    Notices* m_notices = nullptr;
    bool m_quitting = false;
};
