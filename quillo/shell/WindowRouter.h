#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>

class QScreen;
class QWidget;
class ShellActions;
class ShellWindows;
class AccountSession;
struct Platform;
struct UpdateCheckResult;

// The ordinary windows: made by the builders on demand, one of each, sized and placed, raised,
// and forgotten when they close (the close router). The panels belong to their controllers.
class WindowRouter : public QObject {
    Q_OBJECT
public:
    // session may be null: no sign-in success window then.
    WindowRouter(Platform& platform, ShellWindows& windows, ShellActions& shell, AccountSession* session,
        QObject* parent = nullptr);
    ~WindowRouter() override;

    void showDashboard();
    void showOnboarding();
    void showSettings();
    void showPromptEditor();
    void showVocabulary();
    // The sign-in success window (one at a time) and its button's action.
    void showSignInSuccess();
    void signInSuccessDidFinish();
    // Asks whether to sign in as that account (one question at a time).
    void confirmSignIn(const QString& email, std::function<void(bool accepted)> answer);
    // The answer of an update check, in a small window (one at a time).
    void showUpdateResult(const UpdateCheckResult& result);
    void promptEditorDidFinish();
    // Windows closing because the application quits need none of the router's work.
    void setQuitting() { m_quitting = true; }

    QWidget* dashboardWindow() const { return m_dashboard; }
    QWidget* onboardingWindow() const { return m_onboarding; }
    QWidget* settingsWindow() const { return m_settings; }
    QWidget* promptEditorWindow() const { return m_promptEditor; }
    QWidget* vocabularyWindow() const { return m_vocabulary; }
    QWidget* signInSuccessWindow() const { return m_signInSuccess; }
    QWidget* signInConfirmWindow() const { return m_signInConfirm; }
    QWidget* updateWindow() const { return m_update; }
    bool isOnboardingVisible() const;

    // Shows (minimised: restores), raises and activates a window.
    static void bringForward(QWidget* window);
    // Centres a window on that screen (the primary one when null).
    static void centreOnScreen(QWidget* window, QScreen* screen = nullptr);

signals:
    void windowShown(QWidget* window);
    void onboardingShown();
    void onboardingClosed();
    void settingsClosed();
    void downloadRequested(const QUrl& page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes a builder's window (null when this build has none), sized and centred, or placed at
    // its saved frame when it keeps one.
    QWidget* adopt(QWidget* window, const QString& title, QSize size, const QString& frameKey = QString());
    // Closes the window held in that slot (if any) and forgets it; the router does not see the close.
    void release(QPointer<QWidget>& slot);
    void raise(QWidget* window);
    void windowWillClose(QWidget* window);

    Platform& m_platform;
    ShellWindows& m_windows;
    ShellActions& m_shell;
    AccountSession* m_session;
    QPointer<QWidget> m_promptEditor;
    QPointer<QWidget> m_onboarding;
    QPointer<QWidget> m_settings;
    QPointer<QWidget> m_dashboard;
    QPointer<QWidget> m_vocabulary;
    QPointer<QWidget> m_update;
    QPointer<QWidget> m_signInSuccess;
    QPointer<QWidget> m_signInConfirm;
    bool m_quitting = false;
};
