/*
 * Converts an AuthSession to and from the compact JSON kept in the secret store, turns an
 * AuthError into one log line, and reads the claims and expiry of a compact JWT without checking
 * its signature. encode writes only the keys that decode reads back, so an email or expiry that is
 * absent before encoding is still absent after decoding. The Jwt helpers fill `why` on each
 * failure, so callers can log a reason without quoting the token.
 */
#include "AuthSession.h"
#include "Logging.h"

#include <QJsonDocument>


QByteArray AuthSession::encode() const
{
    // An absent email or expiry is left out of the object rather than written as null, so decode
    // finds no key and leaves the optional empty.
    QJsonObject userObject{{"id", user.id}};
    if (user.email)
        userObject.insert("email", *user.email);
    QJsonObject object{{"access_token", accessToken}, {"refresh_token", refreshToken}, {"user", userObject}};
    if (expiresAt)
        object.insert("expires_at", *expiresAt);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AuthSession> AuthSession::decode(const QByteArray& stored)
{
    // Bytes that are not JSON, or JSON that is not an object, give an empty object here, and the
    // checks below then return nothing.
    const QJsonObject object = QJsonDocument::fromJson(stored).object();
    const QJsonValue access = object.value("access_token");
    const QString refresh = object.value("refresh_token").toString();
    // The access token only has to be a string, so an empty one passes, but a missing or empty
    // refresh token rejects the whole stored session.
    if (!access.isString() || refresh.isEmpty())
        return std::nullopt;
    AuthSession session;
    session.accessToken = access.toString();
    session.refreshToken = refresh;
    if (object.value("expires_at").isDouble())
        session.expiresAt = object.value("expires_at").toInteger();
    // A missing or non-object user gives an empty id and no email rather than a failure.
    const QJsonObject user = object.value("user").toObject();
    session.user.id = user.value("id").toString();
    if (user.value("email").isString())
        session.user.email = user.value("email").toString();
    return session;
}

QString AuthError::description() const
{
    QString what;
    switch (kind) {
    case Kind::NoSession:
        what = QStringLiteral("auth session missing");
        break;
    case Kind::Invalid:
        what = QStringLiteral("session refused by the auth service");
        break;
    case Kind::Offline:
        what = QStringLiteral("auth service unreachable (offline)");
        break;
    case Kind::BadResponse:
        what = QStringLiteral("unreadable answer from the auth service");
        break;
    case Kind::MalformedToken:
        what = QStringLiteral("malformed access token");
        break;
    }
    // For example, httpStatus 400 with message "x" gives "session refused by the auth service
    // (HTTP 400: x)", while status 0 and an empty message give the bare phrase.
    QString detail = httpStatus ? QStringLiteral("HTTP %1").arg(httpStatus) : QString();
    if (!message.isEmpty())
        detail += (detail.isEmpty() ? QString() : QStringLiteral(": ")) + message;
    return detail.isEmpty() ? what : what + QStringLiteral(" (") + detail + ')';
}

namespace Jwt {

std::optional<QJsonObject> claims(const QString& token, QString* why)
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    // Only the header and payload sections must have content, so a token such as "a.b." with an
    // empty third section passes this check.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
        *why = QStringLiteral("not three dot-separated sections (%1 characters)").arg(token.size());
        return std::nullopt;
    }
    // AbortOnBase64DecodingErrors makes any character outside the base64url alphabet fail the
    // decode instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(parts[1],
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        *why = QStringLiteral("payload is not base64url");
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    // Unparsable JSON, an array or a scalar payload are all refused here.
    if (!document.isObject()) {
        *why = QStringLiteral("payload is not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

std::optional<qint64> expiry(const QString& token, QString* why)
{
    const auto payload = claims(token, why);
    if (!payload)
        return std::nullopt;
    // exp must be a JSON number, so a string such as "3600" is refused.
    if (!payload->value("exp").isDouble()) {
        *why = QStringLiteral("payload has no numeric \"exp\" claim");
        return std::nullopt;
    }
    return payload->value("exp").toInteger();
}

} // namespace Jwt
