#include "AuthEndpoints.h"

#include "StandinServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QProcess>
#include <QSet>
#include <QUrlQuery>
#include <QUuid>
#include <memory>
#include <optional>

// A small GoTrue-like auth service. Sessions are issued by the password grant (email or phone),
// access tokens are HS256-signed JWTs that /user verifies, refresh tokens rotate on every use.
//
// Scripting (POST /__control/auth, every field optional):
//   {"reset": true}                      forget users, sessions, counters and scripted answers
//   {"accessTokenLifetime": seconds}     lifetime of tokens issued from now on (negative: already expired)
//   {"apiKey": "key"}                    require this "apikey" header ("" accepts any)
//   {"revokeRefreshTokens": true}        every refresh token issued so far stops working
//   {"respond": {"endpoint": "refresh"|"user"|"logout"|"password",
//                "status": 500, "json": {...} | "body": "raw", "delayMs": 0, "hang": false, "drop": false,
//                "chunkBytes": 0, "chunkMs": 0 (sent this many bytes at a time, this far apart),
//                "fillerBytes": 0 (this many bytes of 'x' after the body: a huge answer),
//                "declareLength": true (false: no Content-Length, the connection closes after the body)}}
//                                        answer that endpoint so until {"respond": {"endpoint": ...}} clears it
// State (GET /__state/auth): request counters per endpoint and the number of live refresh tokens.
//
// The web application's sign-in page, GET /success?state=S: "signs in" the test account (a new
// session, as the password grant issues it) and opens quillo://auth?access_token=…&refresh_token=…
// &state=S with xdg-open, as the browser does once the site hands the session back.
// Scripting (POST /__control/signin): {"email": "who@example.com"} the account (default
// "signin@example.com"); {"opener": "program"} what opens the link ("" opens nothing);
// {"reset": true}. State (GET /__state/signin): {"pages": N, "lastState": S, "lastLink": L}.
// The web site's other pages Quillo opens (/, /feedback) say what they are, so that a trial
// against the stand-in (scripts/run-app.sh) meets no error page.
namespace {

struct User {
    QString id;
    QString email;
    QString phone;
};

struct AuthState {
    QHash<QString, User> users;            // by id
    QHash<QString, QString> refreshTokens; // refresh token -> session id
    QHash<QString, QString> sessionUsers;  // session id -> user id
    QSet<QString> endedSessions;
    QHash<QString, QJsonObject> scripted; // endpoint -> scripted answer
    QHash<QString, int> counts;           // endpoint -> requests seen
    qint64 accessTokenLifetime = 3600;
    QString apiKey;
    QByteArray signingKey = QUuid::createUuid().toByteArray();
};

QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray sign(const AuthState& state, const QByteArray& signingInput)
{
    return base64Url(QMessageAuthenticationCode::hash(signingInput, state.signingKey, QCryptographicHash::Sha256));
}

QJsonObject userJson(const User& user)
{
    QJsonObject object{{"id", user.id}, {"aud", "authenticated"}, {"role", "authenticated"}};
    if (!user.email.isEmpty())
        object.insert("email", user.email);
    if (!user.phone.isEmpty())
        object.insert("phone", user.phone);
    return object;
}

QString randomToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(base64Url(bytes));
}

QJsonObject issueSession(AuthState& state, const User& user, QString sessionId = {})
{
    if (sessionId.isEmpty()) {
        sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        state.sessionUsers.insert(sessionId, user.id);
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 expiresAt = now + state.accessTokenLifetime;
    QJsonObject claims{{"sub", user.id}, {"aud", "authenticated"}, {"role", "authenticated"}, {"iat", now},
        {"exp", expiresAt}, {"session_id", sessionId},
        {"jti", QUuid::createUuid().toString(QUuid::WithoutBraces)}}; // two tokens of one second differ
    if (!user.email.isEmpty())
        claims.insert("email", user.email);
    if (!user.phone.isEmpty())
        claims.insert("phone", user.phone);
    const QByteArray signingInput = base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.'
        + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QString accessToken = QString::fromLatin1(signingInput + '.' + sign(state, signingInput));
    const QString refreshToken = randomToken();
    state.refreshTokens.insert(refreshToken, sessionId);
    return QJsonObject{{"access_token", accessToken}, {"token_type", "bearer"},
        {"expires_in", state.accessTokenLifetime}, {"expires_at", expiresAt}, {"refresh_token", refreshToken},
        {"user", userJson(user)}};
}

HttpResponse authError(int status, const QString& code, const QString& message)
{
    return HttpResponse::json(QJsonObject{{"code", status}, {"error_code", code}, {"msg", message}}, status);
}

// The session id of a valid bearer token, or an empty string.
QString verifiedSession(const AuthState& state, const HttpRequest& request, QString* why)
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer ")) {
        *why = QStringLiteral("missing bearer token");
        return {};
    }
    const QList<QByteArray> parts = authorization.mid(7).trimmed().split('.');
    if (parts.size() != 3 || sign(state, parts[0] + '.' + parts[1]) != parts[2]) {
        *why = QStringLiteral("invalid JWT: signature is invalid");
        return {};
    }
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    if (claims.value("exp").toInteger() < QDateTime::currentSecsSinceEpoch()) {
        *why = QStringLiteral("invalid JWT: token is expired");
        return {};
    }
    const QString sessionId = claims.value("session_id").toString();
    if (state.endedSessions.contains(sessionId) || !state.sessionUsers.contains(sessionId)) {
        *why = QStringLiteral("session not found");
        return {};
    }
    return sessionId;
}

std::optional<HttpResponse> scriptedAnswer(const AuthState& state, const QString& endpoint)
{
    const auto found = state.scripted.find(endpoint);
    if (found == state.scripted.end())
        return std::nullopt;
    const QJsonObject script = *found;
    HttpResponse response;
    if (script.contains("json"))
        response = HttpResponse::json(script.value("json").toObject());
    else
        response.body = script.value("body").toString().toUtf8();
    response.status = script.value("status").toInt(200);
    response.delayMs = script.value("delayMs").toInt();
    response.hang = script.value("hang").toBool();
    response.dropConnection = script.value("drop").toBool();
    response.chunkBytes = script.value("chunkBytes").toInt();
    response.chunkMs = script.value("chunkMs").toInt();
    response.fillerBytes = qint64(script.value("fillerBytes").toDouble());
    response.declareLength = script.value("declareLength").toBool(true);
    return response;
}

// Counts the request, then answers what the test scripted, or the API key check's refusal.
std::optional<HttpResponse> preamble(AuthState& state, const QString& endpoint, const HttpRequest& request)
{
    ++state.counts[endpoint];
    if (auto scripted = scriptedAnswer(state, endpoint))
        return scripted;
    if (!state.apiKey.isEmpty() && request.header("apikey") != state.apiKey.toUtf8())
        return HttpResponse::json(QJsonObject{{"message", "Invalid API key"}}, 401);
    return std::nullopt;
}

User& userFor(AuthState& state, const QString& email, const QString& phone)
{
    for (User& user : state.users) {
        if ((!email.isEmpty() && user.email == email) || (!phone.isEmpty() && user.phone == phone))
            return user;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return state.users[id] = User{id, email, phone};
}

struct SignInPage {
    QString email = QStringLiteral("signin@example.com");
    QString opener = QStringLiteral("xdg-open");
    int pages = 0;
    QString lastState;
    QString lastLink;
};

QString signInLink(const QJsonObject& session, const QString& state)
{
    QUrlQuery query;
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    query.addQueryItem(QStringLiteral("access_token"), encoded(session.value("access_token").toString()));
    query.addQueryItem(QStringLiteral("refresh_token"), encoded(session.value("refresh_token").toString()));
    if (!state.isNull())
        query.addQueryItem(QStringLiteral("state"), encoded(state));
    return QStringLiteral("quillo://auth?") + query.toString(QUrl::FullyEncoded);
}

void registerSignInPage(StandinServer& server, const std::shared_ptr<AuthState>& state)
{
    auto page = std::make_shared<SignInPage>();
    server.route("GET", "/success", [state, page](const HttpRequest& request) {
        ++page->pages;
        page->lastState = request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        const QJsonObject session = issueSession(*state, userFor(*state, page->email, {}));
        page->lastLink = signInLink(session,
            request.query.hasQueryItem(QStringLiteral("state")) ? page->lastState : QString());
        if (!page->opener.isEmpty() && !QProcess::startDetached(page->opener, {page->lastLink}))
            qWarning("quillo-standin: could not start %s", qPrintable(page->opener));
        HttpResponse response;
        response.contentType = "text/html; charset=utf-8";
        response.body = "<!doctype html><title>Quillo</title><p>Signed in. You can go back to Quillo.</p>";
        return response;
    });
    const auto plainPage = [](const HttpRequest&) {
        HttpResponse response;
        response.contentType = "text/html; charset=utf-8";
        response.body = "<!doctype html><title>Quillo</title><p>This is the local stand-in of the Quillo web site. "
                        "The hosted site has this page.</p>";
        return response;
    };
    server.route("GET", "/", plainPage);
    server.route("GET", "/feedback", plainPage);
    server.control("signin", [page](const QJsonObject& command) {
        if (command.value("reset").toBool())
            *page = SignInPage();
        if (command.contains("email"))
            page->email = command.value("email").toString();
        if (command.contains("opener"))
            page->opener = command.value("opener").toString();
    });
    server.exposeState("signin", [page] {
        return QJsonObject{{"pages", page->pages}, {"lastState", page->lastState}, {"lastLink", page->lastLink}};
    });
}

} // namespace

void registerAuthEndpoints(StandinServer& server)
{
    auto state = std::make_shared<AuthState>();
    registerSignInPage(server, state);

    server.route("POST", "/auth/v1/token", [state](const HttpRequest& request) {
        const QString grant = request.query.queryItemValue("grant_type");
        const QJsonDocument document = QJsonDocument::fromJson(request.body);
        const QJsonObject body = document.object();
        if (grant == QLatin1String("refresh_token")) {
            if (auto early = preamble(*state, "refresh", request))
                return *early;
            const QString token = body.value("refresh_token").toString();
            const QString sessionId = state->refreshTokens.take(token);
            if (!document.isObject() || token.isEmpty() || sessionId.isEmpty()
                || state->endedSessions.contains(sessionId))
                return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            return HttpResponse::json(
                issueSession(*state, state->users.value(state->sessionUsers.value(sessionId)), sessionId));
        }
        if (grant == QLatin1String("password")) {
            if (auto early = preamble(*state, "password", request))
                return *early;
            const QString email = body.value("email").toString();
            const QString phone = body.value("phone").toString();
            if ((email.isEmpty() && phone.isEmpty()) || body.value("password").toString().isEmpty())
                return authError(400, "validation_failed", "An email or phone number and a password are required");
            return HttpResponse::json(issueSession(*state, userFor(*state, email, phone)));
        }
        return authError(400, "unsupported_grant_type", "Unsupported grant type");
    });

    server.route("GET", "/auth/v1/user", [state](const HttpRequest& request) {
        if (auto early = preamble(*state, "user", request))
            return *early;
        QString why;
        const QString sessionId = verifiedSession(*state, request, &why);
        if (sessionId.isEmpty())
            return authError(401, "bad_jwt", why);
        return HttpResponse::json(userJson(state->users.value(state->sessionUsers.value(sessionId))));
    });

    server.route("POST", "/auth/v1/logout", [state](const HttpRequest& request) {
        if (auto early = preamble(*state, "logout", request))
            return *early;
        QString why;
        const QString sessionId = verifiedSession(*state, request, &why);
        if (sessionId.isEmpty())
            return authError(401, "bad_jwt", why);
        state->endedSessions.insert(sessionId);
        for (auto it = state->refreshTokens.begin(); it != state->refreshTokens.end();)
            it = it.value() == sessionId ? state->refreshTokens.erase(it) : std::next(it);
        HttpResponse response;
        response.status = 204;
        return response;
    });

    server.control("auth", [state](const QJsonObject& command) {
        if (command.value("reset").toBool())
            *state = AuthState();
        if (command.contains("accessTokenLifetime"))
            state->accessTokenLifetime = command.value("accessTokenLifetime").toInteger();
        if (command.contains("apiKey"))
            state->apiKey = command.value("apiKey").toString();
        if (command.value("revokeRefreshTokens").toBool())
            state->refreshTokens.clear();
        if (command.contains("respond")) {
            const QJsonObject respond = command.value("respond").toObject();
            const QString endpoint = respond.value("endpoint").toString();
            if (respond.size() == 1)
                state->scripted.remove(endpoint);
            else
                state->scripted.insert(endpoint, respond);
        }
    });

    server.exposeState("auth", [state] {
        return QJsonObject{{"refreshCount", state->counts.value("refresh")}, {"userCount", state->counts.value("user")},
            {"logoutCount", state->counts.value("logout")}, {"signInCount", state->counts.value("password")},
            {"liveRefreshTokens", int(state->refreshTokens.size())},
            {"accessTokenLifetime", state->accessTokenLifetime}};
    });
}
