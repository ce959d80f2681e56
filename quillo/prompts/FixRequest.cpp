#include "FixRequest.h"

#include <QJsonDocument>
#include <QNetworkReply>

QString fixModeCommand(FixMode mode)
{
    switch (mode) {
    case FixMode::fixSpelling: return QStringLiteral("FIX_SPELLING");
    case FixMode::improve: return QStringLiteral("IMPROVE");
    case FixMode::summarize: return QStringLiteral("SUMMARIZE");
    case FixMode::translate: return QStringLiteral("TRANSLATE");
    case FixMode::casual: return QStringLiteral("CASUAL");
    case FixMode::markdown: return QStringLiteral("MARKDOWN");
    case FixMode::bulletPoints: return QStringLiteral("BULLETPOINTS");
    }
    return QStringLiteral("FIX_SPELLING");
}

QJsonObject FixRequest::body() const
{
    QJsonObject object;
    object.insert(QStringLiteral("selectedText"), text);
    if (!prompt.isEmpty())
        object.insert(QStringLiteral("prompt"), prompt);
    else
        object.insert(QStringLiteral("command"), fixModeCommand(mode));
    object.insert(QStringLiteral("context"), context);
    object.insert(QStringLiteral("use_gpt4"), useGpt4);
    return object;
}

QNetworkRequest FixRequest::networkRequest() const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // Set in this order; the backend reads them by name.
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("buildNumber", (buildNumber.isEmpty() ? QStringLiteral("N/A") : buildNumber).toUtf8());
    request.setRawHeader("version", (version.isEmpty() ? QStringLiteral("N/A") : version).toUtf8());
    if (session && !session->accessToken.isEmpty() && !session->refreshToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + session->accessToken.toUtf8());
    request.setRawHeader("device_id", deviceId.value_or(QStringLiteral("Unknown")).toUtf8());
    return request;
}

FixOutcome FixOutcome::fromParts(int status, const QByteArray& body)
{
    FixOutcome outcome;
    outcome.status = status;
    if (status != 200) {
        outcome.kind = status == 401 ? Unauthorized : HttpStatus;
        return outcome;
    }
    if (body.isEmpty()) {
        outcome.kind = NoData;
        return outcome;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        outcome.kind = NotJson;
        outcome.errorText = error.errorString();
        return outcome;
    }
    const QJsonValue fixed = document.object().value(QStringLiteral("fixed"));
    if (!document.isObject() || !fixed.isString()) {
        outcome.kind = BadFormat;
        return outcome;
    }
    outcome.fixed = fixed.toString();
    outcome.kind = outcome.fixed.isEmpty() ? EmptyFixed : Fixed;
    return outcome;
}

FixOutcome FixOutcome::fromReply(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status also sets an error code: the status decides then, not the transport.
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        FixOutcome outcome;
        outcome.kind = reply->error() == QNetworkReply::OperationCanceledError
                || reply->error() == QNetworkReply::TimeoutError
            ? TimedOut
            : TransportError;
        outcome.errorText = reply->errorString();
        return outcome;
    }
    return fromParts(status.toInt(), reply->readAll());
}

QString FixOutcome::logLine() const
{
    switch (kind) {
    case Fixed: return QStringLiteral("Fixed text received (%1 characters)").arg(fixed.size());
    case TransportError:
    case TimedOut: return QStringLiteral("Error: ") + errorText;
    case Unauthorized:
    case HttpStatus: return QStringLiteral("Error: HTTP Status Code %1").arg(status);
    case NoData: return QStringLiteral("Error: No data received");
    case NotJson: return QStringLiteral("Error parsing response: ") + errorText;
    case BadFormat: return QStringLiteral("Error: Invalid JSON response format");
    case EmptyFixed: return QStringLiteral("Error: Empty fixed text");
    }
    return {};
}

QString FixOutcome::notice() const
{
    switch (kind) {
    case Fixed: return {};
    case TransportError: return QStringLiteral("Quillo could not reach its server. Nothing was changed.");
    case TimedOut: return QStringLiteral("The fix took too long. Nothing was changed.");
    case Unauthorized: return QStringLiteral("Please sign in to Quillo again. Nothing was changed.");
    case HttpStatus: return QStringLiteral("The fix failed (server error %1). Nothing was changed.").arg(status);
    case NoData:
    case EmptyFixed: return QStringLiteral("The fix came back empty. Nothing was changed.");
    case NotJson:
    case BadFormat: return QStringLiteral("The server's answer could not be read. Nothing was changed.");
    }
    return {};
}
