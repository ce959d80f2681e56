/*
 * Keeps the process's view of the account on top of AuthClient. Each operation asks the client for
 * its session asynchronously, then copies what the client reports into the secret-store token
 * mirrors, the isSignedIn default and the observable properties. validSession and setSession each
 * go to the client twice (a read, then a refresh or a re-read), and every answer is guarded by a
 * QPointer. Refresh failures go through refreshFailed, which compares the refresh token the caller
 * asked with the one the client now holds, so a sign-in made meanwhile is left alone. The property
 * setters emit their signal only when the value really changes.
 */
#include "AccountSession.h"

#include "Clock.h"
#include "SecretStore.h"
#include "UserDefaults.h"

#include <QPointer>
#include <QTimer>

// The client is parented to this object and is deleted with it; m_signInRequests is built from the
// same clock.
AccountSession::AccountSession(SecretStore& secrets, const Clock& clock, UserDefaults& defaults, const QUrl& authUrl,
    const QString& authKey, QObject* parent)
    : QObject(parent)
    , m_secrets(secrets)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_client(new AuthClient(authUrl, authKey, secrets, clock, this))
    , m_signInRequests(clock)
{
}

void AccountSession::validSession(ValidSessionCallback done)
{
    // If this object is destroyed before the client answers, every callback below returns at once,
    // and done is then never called.
    QPointer<AccountSession> self(this);
    m_client->session([self, done](const AuthResult<AuthSession>& current) {
        if (!self)
            return;
        if (!current.ok()) {
            qCWarning(lcSession).noquote() << "Failed to get session: " + current.error.description();
            done(std::nullopt);
            return;
        }
        const AuthSession& session = *current.value;
        const qint64 now = self->m_clock.now().toSecsSinceEpoch();
        // Strictly earlier: a session expiring this very second is still used.
        const bool needsRefresh = session.expiresAt && (*session.expiresAt < now || session.accessToken.isEmpty());
        // Only a session that carries expiresAt is refreshed here; without it the stored pair is
        // handed out as it is. With expiresAt 1000, now 1000 keeps the session and now 1001
        // refreshes it.
        if (!needsRefresh) {
            // publishTokens emits only for tokens that differ from the current properties, so
            // repeated calls with the same session stay silent.
            self->publishTokens(session.accessToken, session.refreshToken);
            done(TokenPair{session.accessToken, session.refreshToken});
            return;
        }
        qCInfo(lcSession) << "Session expired or empty, refreshing...";
        // Captured before the refresh so that refreshFailed can tell whether the session that
        // failed is still the one the client holds.
        const QString asked = session.refreshToken;
        self->m_client->refreshSession([self, done, asked](const AuthResult<AuthSession>& refreshed) {
            if (!self)
                return;
            if (!refreshed.ok()) {
                qCWarning(lcSession).noquote() << "Failed to refresh session: " + refreshed.error.description();
                self->refreshFailed(refreshed.error, asked);
                done(std::nullopt);
                return;
            }
            const AuthSession& fresh = *refreshed.value;
            // A session installed while this refresh was under way stays the stored one, and the
            // older account's tokens go to no one: the caller asked before that sign-in.
            if (!self->m_client->holdsSession(fresh.refreshToken)) {
                qCInfo(lcSession) << "The refreshed session was replaced meanwhile; its tokens are not used";
                done(std::nullopt);
                return;
            }
            // Mirrors are written before the properties change, and a successful refresh is what
            // clears an isOffline set earlier by refreshFailed.
            self->storeTokenMirrors(fresh);
            self->publishTokens(fresh.accessToken, fresh.refreshToken);
            self->setOffline(false);
            done(TokenPair{fresh.accessToken, fresh.refreshToken});
        });
    });
}

// A failure concerns only the session it was asked for: one installed meanwhile (a new sign-in)
// stays as it is.
void AccountSession::refreshFailed(const AuthError& error, const QString& askedRefreshToken)
{
    // The kinds come from AuthClient::interpret: Invalid is a 400 or 401, and Offline is no
    // answer, a timeout, a 5xx, 408 or 429.
    switch (error.kind) {
    case AuthError::Kind::Invalid:
        // The client dropped the refused session; a session it still holds is a newer one.
        if (m_client->hasSession()) {
            qCInfo(lcSession) << "The refused session was replaced meanwhile; the newer one stays signed in";
            return;
        }
        // Nothing newer is held, so the user is signed out completely.
        forgetSession();
        return;
    case AuthError::Kind::Offline:
        // The tokens stay, so a later validSession tries the same refresh token again.
        if (m_client->holdsSession(askedRefreshToken))
            setOffline(true);
        return;
    default:
        // Refused in another way (403, 404) or answered unreadably: the token copies go, the
        // client keeps its session for a later attempt.
        if (m_client->holdsSession(askedRefreshToken))
            removeTokenMirrors();
        return;
    }
}

void AccountSession::setSession(const QString& accessToken, const QString& refreshToken, SetSessionCallback done)
{
    QPointer<AccountSession> self(this);
    // Shared by both failure points below. done is optional, so the error may only be logged.
    auto fail = [done](const AuthError& error) {
        qCWarning(lcSession).noquote() << "Failed to set initial session: " + error.description();
        if (done)
            done(error);
    };
    m_client->setSession(accessToken, refreshToken, [self, done, fail](const AuthResult<AuthSession>& installed) {
        if (!self)
            return;
        if (!installed.ok()) {
            fail(installed.error);
            return;
        }
        // Cleared as soon as the client accepted the pair, before the re-read below.
        self->setOffline(false);
        // What the client reports now is what gets stored and published, not the arguments.
        self->m_client->session([self, done, fail](const AuthResult<AuthSession>& current) {
            if (!self)
                return;
            if (!current.ok()) {
                fail(current.error);
                return;
            }
            const AuthSession session = *current.value;
            self->storeTokenMirrors(session);
            self->m_defaults.setBool(kIsSignedInKey, true);
            // Deferred through the event loop with this object as the timer's context: it is
            // dropped if the object goes first, and done below runs before the properties change.
            QTimer::singleShot(0, self.data(), [manager = self.data(), session] {
                manager->publishTokens(session.accessToken, session.refreshToken);
                manager->setSignedIn(true);
                manager->fetchUserEmail();
            });
            if (done)
                done(std::nullopt);
        });
    });
}

void AccountSession::fetchUserEmail(std::function<void()> done)
{
    QPointer<AccountSession> self(this);
    m_client->session([self, done](const AuthResult<AuthSession>& current) {
        if (!self)
            return;
        if (!current.ok()) {
            qCWarning(lcSession).noquote() << "Failed to get session: " + current.error.description();
            // A failed lookup only shows kEmailNotFound; isSignedIn keeps its value.
            self->setEmail(kEmailNotFound);
        } else {
            qCInfo(lcSession) << "Got some session";
            const std::optional<QString>& email = current.value->user.email;
            if (email && !email->isEmpty()) {
                // The address itself is the user's: its length only.
                qCInfo(lcSession).noquote() << "email: found," << email->size() << "characters";
                self->setEmail(*email);
                // A session with a readable address also marks the user signed in.
                self->setSignedIn(true);
            } else {
                self->setEmail(kEmailNotFound);
            }
        }
        if (done)
            done();
    });
}

void AccountSession::signOut(std::function<void()> done)
{
    QPointer<AccountSession> self(this);
    m_client->signOut([self, done](const std::optional<AuthError>& error) {
        if (!self)
            return;
        // Signed out here either way: keeping tokens the user asked to drop would be worse.
        if (error)
            qCWarning(lcSession).noquote() << "Failed to sign out: " + error->description();
        // The client has already dropped its own session before sending the logout, so local state
        // and the client agree whatever the service answered.
        self->forgetSession();
        if (error)
            emit self->signOutNotDelivered();
        if (done)
            done();
    });
}

void AccountSession::storeTokenMirrors(const AuthSession& session)
{
    // Builds one result handler per key, so a failure is logged by key name and never with the
    // token.
    const auto reportFailure = [](const QString& key) {
        return [key](SecretStore::Status status) {
            if (status != SecretStore::Status::Ok)
                qCWarning(lcSession).noquote() << "Could not store" << key << "in the secret store";
        };
    };
    // The two writes are independent: a failed access-token write does not stop the refresh-token
    // write.
    m_secrets.write(kAccessTokenKey, session.accessToken.toUtf8(), reportFailure(kAccessTokenKey));
    m_secrets.write(kRefreshTokenKey, session.refreshToken.toUtf8(), reportFailure(kRefreshTokenKey));
}

void AccountSession::removeTokenMirrors()
{
    // An empty callback: the outcome of these removals is not reported.
    m_secrets.remove(kAccessTokenKey, {});
    m_secrets.remove(kRefreshTokenKey, {});
}

// The session is over: nothing of it stays in the secret store, the defaults or the properties.
void AccountSession::forgetSession()
{
    removeTokenMirrors();
    m_defaults.setBool(kIsSignedInKey, false);
    publishTokens({}, {});
    setSignedIn(false);
    setEmail(kEmailNotFound);
}

void AccountSession::publishTokens(const QString& accessToken, const QString& refreshToken)
{
    // Each token is compared and signalled separately, so a refresh that returns the same refresh
    // token emits only accessTokenChanged.
    if (m_accessToken != accessToken) {
        m_accessToken = accessToken;
        emit accessTokenChanged(m_accessToken);
    }
    if (m_refreshToken != refreshToken) {
        m_refreshToken = refreshToken;
        emit refreshTokenChanged(m_refreshToken);
    }
}

void AccountSession::setEmail(const QString& email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged(m_email);
}

void AccountSession::setSignedIn(bool signedIn)
{
    if (m_isSignedIn == signedIn)
        return;
    m_isSignedIn = signedIn;
    emit isSignedInChanged(m_isSignedIn);
}

void AccountSession::setOffline(bool offline)
{
    if (m_isOffline == offline)
        return;
    m_isOffline = offline;
    emit isOfflineChanged(m_isOffline);
}
