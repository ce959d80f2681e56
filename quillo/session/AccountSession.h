#pragma once

#include "AuthClient.h"
#include "SessionTokenSource.h"
#include "SettingsKeys.h"
#include "SignInRequests.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class SecretStore;
class UserDefaults;

// The user's account session with the product's backend, kept for the whole process.
// It mirrors the current tokens and the user's e-mail address in observable properties and
// offers: a valid session (refreshed when it has expired), installing a session from a token
// pair, looking up the e-mail address, and signing out.
//
// Tokens live only in the secret store (the client's session and the "accessToken" /
// "refreshToken" mirrors); "isSignedIn" is the one entry in the user defaults. No token is
// ever logged. Everything runs on the GUI thread; callbacks are never called inside the call.
class AccountSession : public QObject, public SessionTokenSource {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString accessToken READ accessToken NOTIFY accessTokenChanged)
    Q_PROPERTY(QString refreshToken READ refreshToken NOTIFY refreshTokenChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)
public:
    using SetSessionCallback = std::function<void(const std::optional<AuthError>&)>;

    static inline const QString kAccessTokenKey = QStringLiteral("accessToken");
    static inline const QString kRefreshTokenKey = QStringLiteral("refreshToken");
    static inline const QString kIsSignedInKey = SettingsKeys::isSignedIn;
    static inline const QString kLoading = QStringLiteral("Loading...");
    static inline const QString kEmailNotFound = QStringLiteral("Email not found");

    AccountSession(SecretStore& secrets, const Clock& clock, UserDefaults& defaults, const QUrl& authUrl,
        const QString& authKey, QObject* parent = nullptr);

    AuthClient& client() { return *m_client; }
    // The sign-ins Quillo asked for (the `state` of each opening of the sign-in page).
    SignInRequests& signInRequests() { return m_signInRequests; }

    QString email() const { return m_email; }
    bool isSignedIn() const { return m_isSignedIn; }
    QString accessToken() const { return m_accessToken; }
    QString refreshToken() const { return m_refreshToken; }
    // True after the auth service could not be reached to refresh; the tokens are kept.
    bool isOffline() const { return m_isOffline; }

    // The current session's token pair, refreshed first when it has expired (strictly before
    // now) or its access token is empty. Never fails: every failure yields nothing. A refresh
    // the service refuses (400/401) signs out; one it cannot answer keeps the tokens and sets
    // isOffline; any other failure removes the token copies. None of this touches a session
    // installed while the refresh was under way, and a refresh answered after such a sign-in
    // yields nothing.
    void validSession(ValidSessionCallback done) override;
    // Installs a session once the service vouched for the tokens, stores and publishes what the
    // client then reports, and looks up the e-mail address. The error, if any, goes to `done`.
    void setSession(const QString& accessToken, const QString& refreshToken, SetSessionCallback done = {});
    // Sets `email` from the stored session's user ("Email not found" when there is none).
    void fetchUserEmail(std::function<void()> done = {});
    // Ends the session on the service and here: tokens cleared, isSignedIn false.
    void signOut(std::function<void()> done = {});

signals:
    void emailChanged(const QString& email);
    void isSignedInChanged(bool isSignedIn);
    void accessTokenChanged(const QString& accessToken);
    void refreshTokenChanged(const QString& refreshToken);
    void isOfflineChanged(bool isOffline);
    // A sign-out ended the session here but the auth service could not be told of it.
    void signOutNotDelivered();

private:
    void publishTokens(const QString& accessToken, const QString& refreshToken);
    void storeTokenMirrors(const AuthSession& session);
    void refreshFailed(const AuthError& error, const QString& askedRefreshToken);
    void removeTokenMirrors();
    void forgetSession();
    void setEmail(const QString& email);
    void setSignedIn(bool signedIn);
    void setOffline(bool offline);

    SecretStore& m_secrets;
    const Clock& m_clock;
    UserDefaults& m_defaults;
    AuthClient* m_client;
    SignInRequests m_signInRequests;

    QString m_email = kLoading;
    bool m_isSignedIn = false;
    QString m_accessToken;
    QString m_refreshToken;
    bool m_isOffline = false;
};
