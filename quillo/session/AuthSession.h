#pragma once
#include "Logging.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>
#include <optional>


// The signed-in account as the auth service reports it.
struct AuthUser {
    QString id;
    std::optional<QString> email;
};

// One session of the auth service. Its stored form is private to AuthClient; nothing but the
// secret store ever holds it.
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    std::optional<qint64> expiresAt; // seconds since 1970
    AuthUser user;

    QByteArray encode() const;
    // Nothing when the bytes are not a session this client stored.
    static std::optional<AuthSession> decode(const QByteArray& stored);
};

struct AuthError {
    enum class Kind {
        NoSession,      // nothing stored, or it was dropped
        Invalid,        // the service refused the tokens (HTTP 400/401): the session is over
        Offline,        // no answer, a time-out or a server fault: try again later, keep the tokens
        BadResponse,    // the service answered something we cannot read
        MalformedToken, // the access token is not a JWT we can read
    };
    Kind kind = Kind::BadResponse;
    int httpStatus = 0; // 0 when no HTTP answer arrived
    QString message;    // our own words (never the service's, never a token)

    // One line for the log, e.g. "session refused by the auth service (HTTP 400)".
    QString description() const;
};

template <typename T>
struct AuthResult {
    std::optional<T> value;
    AuthError error; // meaningful only without a value

    bool ok() const { return value.has_value(); }
    static AuthResult success(T v) { return AuthResult{std::move(v), {}}; }
    static AuthResult failure(AuthError e) { return AuthResult{std::nullopt, std::move(e)}; }
};

namespace Jwt {
// The claims of a compact JWT (header.payload.signature, base64url). Nothing when the token is
// not one; `why` then says what is wrong with it, without quoting it.
std::optional<QJsonObject> claims(const QString& token, QString* why);
// The "exp" claim (seconds since 1970).
std::optional<qint64> expiry(const QString& token, QString* why);
}
