#pragma once

#include "SignInLink.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class DeviceConnection;
class SignInShell;
class AccountSession;

// Turns a sign-in link into a signed-in application. A link carrying the `state` of a sign-in
// Quillo asked for is acted on at once; any other link is verified with the auth service and
// installed only once the user confirmed the account's e-mail address. Either way the tokens are
// verified before the session is installed, the previous session stays until then, and the
// device connection uses the installed session's access token.
//
// Logs carry what happened and lengths, never a token, an e-mail address or the link's query.
class SignInFlow : public QObject {
    Q_OBJECT
public:
    SignInFlow(AccountSession& manager, DeviceConnection& devices, SignInShell& shell, std::optional<QString> deviceId,
        QObject* parent = nullptr);

    // One link as it reached the application (a command-line argument or a handed-over one).
    void handleLink(const QString& text);

    bool isAwaitingConfirmation() const { return m_awaitingConfirmation; }

    static inline const QString kRefusedNotice = QStringLiteral(
        "Sign-in failed: the account service did not accept this sign-in link. Please sign in again.");
    static inline const QString kBrokenNotice = QStringLiteral(
        "Sign-in failed: the sign-in link is incomplete. Please sign in again.");
    static inline const QString kDeviceNotice = QStringLiteral(
        "You are signed in, but this computer could not be connected to your account. "
        "Sign in again later if Quillo does not work as expected.");

signals:
    // The end of each link's road, for tests and the log: "signed in", "refused", "declined", …
    void finished(const QString& outcome);
    // The device connection's end (after "signed in"): empty on success.
    void deviceConnectionFinished(const QString& error);

private:
    void verifyThenConfirm(const QString& accessToken, const QString& refreshToken);
    void completeSignIn(const QString& accessToken, const QString& refreshToken);
    void connectDevice();
    void fail(const QString& outcome, const QString& logLine, const QString& notice);

    AccountSession& m_manager;
    DeviceConnection& m_devices;
    SignInShell& m_shell;
    QString m_deviceId;
    bool m_awaitingConfirmation = false;
};
