/*
 * Talks to the auth service's /auth/v1 endpoints and keeps the current session, persisted as an
 * encoded blob under kSessionKey in the secret store. Every public operation first waits on
 * whenLoaded, which reads that blob once and queues callers until it arrives. After loading, adopt
 * and drop are the only writers of m_session, and each keeps the stored copy in step. Network
 * calls go through request, which builds the URL and headers, then send, which bounds time and
 * size, then interpret, which turns the reply into a JSON object or a classified AuthError.
 * sessionFrom and userFrom turn that object into records.
 */
#include "AuthClient.h"

#include "Clock.h"
#include "Timings.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

// The single secret-store key for the encoded session, used by whenLoaded, adopt and drop.
const QString AuthClient::kSessionKey = QStringLiteral("auth-session");

namespace {

// Why we ended a request ourselves, kept on its reply.
const char kStoppedFor[] = "quilloStoppedFor";
// Kept as a dynamic property on the reply so that interpret can tell its own aborts from network
// failures. The values start at 1 because a missing property reads as 0 through toInt.
enum class Stopped { TooSlow = 1, TooLarge };

AuthError error(AuthError::Kind kind, QString message, int httpStatus = 0)
{
    return AuthError{kind, httpStatus, std::move(message)};
}

} // namespace

AuthClient::AuthClient(const QUrl& authUrl, const QString& apiKey, SecretStore& secrets, const Clock& clock,
    QObject* parent)
    : QObject(parent)
    , m_authUrl(authUrl)
    , m_apiKey(apiKey)
    , m_clock(clock)
    , m_storage(secrets)
    , m_network(new QNetworkAccessManager(this))
{
}

AuthClient::~AuthClient() = default;

// Queued through the event loop, so call runs after the current function returns, even when the
// session is already loaded.
void AuthClient::deliver(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void AuthClient::whenLoaded(std::function<void()> next)
{
    if (m_loaded) {
        deliver(std::move(next));
        return;
    }
    // Only the first waiter starts the read; later callers queue behind the same retrieval. Once
    // m_loaded is set, the store is never read again.
    m_loadWaiters.append(std::move(next));
    if (m_loadWaiters.size() > 1)
        return;
    QPointer<AuthClient> self(this);
    m_storage.retrieve(kSessionKey, [self](const std::optional<QByteArray>& stored) {
        if (!self)
            return;
        // Set before the waiters run, so any call they make proceeds through deliver instead of
        // queueing again.
        self->m_loaded = true;
        if (stored) {
            self->m_session = AuthSession::decode(*stored);
            if (!self->m_session) {
                qCWarning(lcSession).noquote()
                    << QStringLiteral("The stored session is unreadable (%1 bytes); it is dropped").arg(stored->size());
                // Removing the unreadable blob makes the next start begin without a session
                // instead of failing to decode again.
                self->m_storage.remove(kSessionKey);
            }
        }
        // The list is swapped out before the loop, so the loop works on a copy that no waiter can
        // change.
        const auto waiters = std::exchange(self->m_loadWaiters, {});
        for (const auto& waiter : waiters)
            waiter();
    });
}

void AuthClient::adopt(const AuthSession& session)
{
    m_session = session;
    m_storage.store(kSessionKey, session.encode());
}

void AuthClient::drop()
{
    m_session.reset();
    m_storage.remove(kSessionKey);
}

void AuthClient::session(SessionCallback done)
{
    whenLoaded([this, done] {
        done(m_session ? AuthResult<AuthSession>::success(*m_session)
                       : AuthResult<AuthSession>::failure(error(AuthError::Kind::NoSession, {})));
    });
}

void AuthClient::refreshSession(SessionCallback done)
{
    whenLoaded([this, done] {
        if (!m_session) {
            done(AuthResult<AuthSession>::failure(error(AuthError::Kind::NoSession, {})));
            return;
        }
        // Callers share the request in flight only when it is for the session they asked about:
        // an answer about an older session never serves a newer one.
        const QString usedToken = m_session->refreshToken;
        // Waiters are grouped by refresh token. Two calls while the session holds token R share
        // one POST; after a sign-in installs token S, a third call starts its own request under S.
        QList<SessionCallback>& waiters = m_refreshWaiters[usedToken];
        waiters.append(done);
        if (waiters.size() > 1)
            return;
        // The current user is passed along, so an answer without a user record still yields a full
        // session.
        postRefresh(usedToken, m_session->user, [this, usedToken](const AuthResult<AuthSession>& result) {
            // A session installed or dropped meanwhile wins over this answer.
            const bool stillCurrent = m_session && m_session->refreshToken == usedToken;
            if (stillCurrent && result.ok())
                adopt(*result.value);
            else if (stillCurrent && result.error.kind == AuthError::Kind::Invalid)
                drop();
            // Runs after adopt or drop, so waiters that read the session again already see the new
            // state.
            finishRefresh(usedToken, result);
        });
    });
}

void AuthClient::finishRefresh(const QString& usedToken, const AuthResult<AuthSession>& result)
{
    // The entry is taken out before the calls, so a later refresh with the same token starts a new
    // request instead of joining a finished one.
    const auto waiters = m_refreshWaiters.take(usedToken);
    for (const auto& waiter : waiters)
        waiter(result);
}

void AuthClient::setSession(const QString& accessToken, const QString& refreshToken, SessionCallback done)
{
    whenLoaded([this, accessToken, refreshToken, done] {
        if (accessToken.isEmpty() || refreshToken.isEmpty()) {
            done(AuthResult<AuthSession>::failure(error(AuthError::Kind::MalformedToken, "empty token")));
            return;
        }
        QString why;
        // The access token's expiry both rejects an unreadable token and decides between the two
        // paths below.
        const auto expiresAt = Jwt::expiry(accessToken, &why);
        if (!expiresAt) {
            done(AuthResult<AuthSession>::failure(error(AuthError::Kind::MalformedToken, why)));
            return;
        }
        // Strictly earlier, as in AccountSession::validSession: expiry 1000 at now 1000 still goes
        // to /user.
        if (*expiresAt < m_clock.now().toSecsSinceEpoch()) {
            // Expired already: the refresh token alone can still prove the session.
            postRefresh(refreshToken, std::nullopt, [this, done](const AuthResult<AuthSession>& result) {
                if (result.ok())
                    adopt(*result.value);
                done(result);
            });
            return;
        }
        // A live token is checked against /user, and only a user the service returns is adopted
        // together with the caller's tokens.
        user(accessToken, [this, accessToken, refreshToken, expiresAt, done](const AuthResult<AuthUser>& result) {
            if (!result.ok()) {
                done(AuthResult<AuthSession>::failure(result.error));
                return;
            }
            const AuthSession session{accessToken, refreshToken, expiresAt, *result.value};
            adopt(session);
            done(AuthResult<AuthSession>::success(session));
        });
    });
}

void AuthClient::user(const QString& accessToken, UserCallback done)
{
    send("GET", request(QStringLiteral("/user"), accessToken), {}, true, [done](const AuthResult<QJsonObject>& answer) {
        done(answer.ok() ? userFrom(*answer.value) : AuthResult<AuthUser>::failure(answer.error));
    });
}

void AuthClient::signOut(DoneCallback done)
{
    whenLoaded([this, done] {
        if (!m_session) {
            done(std::nullopt);
            return;
        }
        // Copied before drop, which ends the session locally before the logout is even sent.
        const QString accessToken = m_session->accessToken;
        drop();
        // No body is expected, so an empty 2xx answer counts as success.
        send("POST", request(QStringLiteral("/logout"), accessToken), {}, false,
            [done](const AuthResult<QJsonObject>& answer) {
            // A session the service no longer knows is signed out all the same.
            const bool over = answer.ok() || answer.error.kind == AuthError::Kind::Invalid
                || answer.error.httpStatus == 403 || answer.error.httpStatus == 404;
            done(over ? std::nullopt : std::optional<AuthError>(answer.error));
        });
    });
}

void AuthClient::postRefresh(const QString& refreshToken, const std::optional<AuthUser>& knownUser,
    SessionCallback done)
{
    // An empty bearer makes request use the API key for the Authorization header.
    QNetworkRequest refresh = request(QStringLiteral("/token"), {});
    QUrl url = refresh.url();
    url.setQuery(QUrlQuery{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    refresh.setUrl(url);
    const QByteArray body = QJsonDocument(QJsonObject{{"refresh_token", refreshToken}}).toJson(QJsonDocument::Compact);
    send("POST", refresh, body, true, [this, knownUser, done](const AuthResult<QJsonObject>& answer) {
        done(answer.ok() ? sessionFrom(*answer.value, knownUser) : AuthResult<AuthSession>::failure(answer.error));
    });
}

QNetworkRequest AuthClient::request(const QString& path, const QString& bearer) const
{
    QUrl url = m_authUrl;
    // Trailing slashes are trimmed first: a base path "/base//" with path "/token" gives
    // "/base/auth/v1/token".
    QString base = url.path();
    while (base.endsWith('/'))
        base.chop(1);
    url.setPath(base + QStringLiteral("/auth/v1") + path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    if (!m_apiKey.isEmpty())
        request.setRawHeader("apikey", m_apiKey.toUtf8());
    // Without a bearer token the API key itself is sent as the bearer; with neither, no
    // Authorization header is sent.
    const QString authorization = bearer.isEmpty() ? m_apiKey : bearer;
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + authorization.toUtf8());
    // Tokens travel in these requests: never follow a redirect elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void AuthClient::send(const QByteArray& method, const QNetworkRequest& request, const QByteArray& body,
    bool bodyExpected, JsonCallback done)
{
    QNetworkReply* reply = m_network->sendCustomRequest(request, method, body);
    // Bounded as a whole: a service that answers a byte at a time still ends by the deadline.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kStoppedFor, int(Stopped::TooSlow));
        reply->abort();
    });
    deadline->start(Timings::current().authRequestTimeoutMs);
    // Read as it arrives, and never more than the bound.
    auto received = std::make_shared<QByteArray>();
    // Runs on headers and on each chunk. A declared Content-Length over kMaxAnswerBytes stops the
    // reply before any body is read; otherwise a chunk that would push the running total past the
    // bound stops it. Once the reply carries a stop reason, take reads nothing more.
    const auto take = [reply, received] {
        if (!reply->property(kStoppedFor).isNull())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 available = reply->bytesAvailable();
        if ((length.isValid() && length.toLongLong() > kMaxAnswerBytes)
            || received->size() + available > kMaxAnswerBytes) {
            reply->setProperty(kStoppedFor, int(Stopped::TooLarge));
            *received = QByteArray();
            reply->abort();
            return;
        }
        *received += reply->read(available);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, take);
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, received, take, bodyExpected, done] {
        // deleteLater keeps the reply valid for the rest of this slot.
        reply->deleteLater();
        // A last read takes anything that arrived along with the finished signal.
        take();
        const AuthResult<QJsonObject> result = interpret(reply, *received, bodyExpected);
        // Only BadResponse is logged here; its descriptions are built locally and never carry the
        // service's own words.
        if (!result.ok() && result.error.kind == AuthError::Kind::BadResponse)
            qCWarning(lcSession).noquote() << "The auth service's answer to" << reply->url().path()
                                           << "is unusable:" << result.error.description();
        done(result);
    });
}

AuthResult<QJsonObject> AuthClient::interpret(QNetworkReply* reply, const QByteArray& body, bool bodyExpected) const
{
    using Kind = AuthError::Kind;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant stoppedFor = reply->property(kStoppedFor);
    // 0 when no HTTP status arrived at all.
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // Too slow: try again later. Too large (below): nothing we can use.
    if (stoppedFor.toInt() == int(Stopped::TooSlow))
        return AuthResult<QJsonObject>::failure(error(Kind::Offline,
            QStringLiteral("no whole answer within %1 ms").arg(Timings::current().authRequestTimeoutMs), status));
    // No status means no HTTP answer arrived; the reply's own error text describes why.
    if (!statusAttribute.isValid())
        return AuthResult<QJsonObject>::failure(error(Kind::Offline, reply->errorString()));
    if (status < 200 || status > 299) {
        // The status only: the service's own words can carry personal data and never reach the log.
        if (status == 400 || status == 401)
            return AuthResult<QJsonObject>::failure(error(Kind::Invalid, {}, status));
        // These statuses are treated as temporary, like an unreachable service.
        if (status >= 500 || status == 408 || status == 429)
            return AuthResult<QJsonObject>::failure(error(Kind::Offline, {}, status));
        // Any other status outside 2xx, such as 403, 404 or an unfollowed 3xx redirect, is
        // BadResponse.
        return AuthResult<QJsonObject>::failure(error(Kind::BadResponse, {}, status));
    }
    // Checked only after the status, so an oversized 401 still reads as Invalid.
    if (stoppedFor.toInt() == int(Stopped::TooLarge))
        return AuthResult<QJsonObject>::failure(
            error(Kind::BadResponse, QStringLiteral("answer over %1 bytes").arg(kMaxAnswerBytes), status));
    // Whitespace alone counts as empty.
    if (body.trimmed().isEmpty()) {
        if (!bodyExpected)
            return AuthResult<QJsonObject>::success({});
        return AuthResult<QJsonObject>::failure(error(Kind::BadResponse, QStringLiteral("empty body"), status));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return AuthResult<QJsonObject>::failure(error(Kind::BadResponse,
            QStringLiteral("malformed JSON, %1 bytes: %2").arg(body.size()).arg(parseError.errorString()), status));
    if (!document.isObject())
        return AuthResult<QJsonObject>::failure(
            error(Kind::BadResponse, QStringLiteral("JSON is not an object"), status));
    return AuthResult<QJsonObject>::success(document.object());
}

// Both tokens are required. Expiry is taken from expires_at, else from now plus expires_in (now
// 1000 with expires_in 3600 gives 4600), else from the access token itself, which may leave it
// unset.
AuthResult<AuthSession> AuthClient::sessionFrom(const QJsonObject& answer,
    const std::optional<AuthUser>& knownUser) const
{
    AuthSession session;
    session.accessToken = answer.value("access_token").toString();
    session.refreshToken = answer.value("refresh_token").toString();
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty())
        return AuthResult<AuthSession>::failure(
            error(AuthError::Kind::BadResponse, QStringLiteral("no access or refresh token in the answer")));
    if (answer.value("expires_at").isDouble()) {
        session.expiresAt = answer.value("expires_at").toInteger();
    } else if (answer.value("expires_in").isDouble()) {
        session.expiresAt = m_clock.now().toSecsSinceEpoch() + answer.value("expires_in").toInteger();
    } else {
        QString why;
        session.expiresAt = Jwt::expiry(session.accessToken, &why);
    }
    // A user record in the answer wins over knownUser, and a record that is present but unreadable
    // fails the whole session.
    if (answer.value("user").isObject()) {
        const auto user = userFrom(answer.value("user").toObject());
        if (!user.ok())
            return AuthResult<AuthSession>::failure(user.error);
        session.user = *user.value;
    } else if (knownUser) {
        session.user = *knownUser;
    } else {
        return AuthResult<AuthSession>::failure(
            error(AuthError::Kind::BadResponse, QStringLiteral("no user record in the answer")));
    }
    return AuthResult<AuthSession>::success(session);
}

// An id is required; an empty or missing email leaves user.email unset.
AuthResult<AuthUser> AuthClient::userFrom(const QJsonObject& answer)
{
    AuthUser user;
    user.id = answer.value("id").toString();
    if (user.id.isEmpty())
        return AuthResult<AuthUser>::failure(
            error(AuthError::Kind::BadResponse, QStringLiteral("user record without an id")));
    const QString email = answer.value("email").toString();
    if (!email.isEmpty())
        user.email = email;
    return AuthResult<AuthUser>::success(user);
}
