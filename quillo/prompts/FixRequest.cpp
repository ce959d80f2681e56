/*
 * Builds the JSON body and headers of one fix request, posts it, and turns the answer into a
 * FixOutcome. FixRequest::body and networkRequest give what FixRequestCall sends. The call reads
 * the reply as it arrives, watched by one deadline timer and a size bound. In done() it hands
 * either its own stop reason or the finished reply to FixOutcome, which sorts it into one Kind;
 * logLine and notice then turn that Kind into log and user text. stop() only aborts and records
 * why, and done() is the single place that emits finished.
 */
#include "FixRequest.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

QString fixModeCommand(FixMode mode)
{
    switch (mode) {
    case FixMode::fixSpelling:
        return QStringLiteral("FIX_SPELLING");
    case FixMode::improve:
        return QStringLiteral("IMPROVE");
    case FixMode::summarize:
        return QStringLiteral("SUMMARIZE");
    case FixMode::translate:
        return QStringLiteral("TRANSLATE");
    case FixMode::casual:
        return QStringLiteral("CASUAL");
    case FixMode::markdown:
        return QStringLiteral("MARKDOWN");
    case FixMode::bulletPoints:
        return QStringLiteral("BULLETPOINTS");
    }
    // Reached only for a value outside the seven enumerators, which falls back to the spelling
    // command.
    return QStringLiteral("FIX_SPELLING");
}

QJsonObject FixRequest::body() const
{
    QJsonObject object;
    object.insert(QStringLiteral("selectedText"), text);
    // Exactly one of "prompt" and "command" is sent: a non-empty instruction suppresses the mode's
    // command.
    if (!prompt.isEmpty())
        object.insert(QStringLiteral("prompt"), prompt);
    else
        object.insert(QStringLiteral("command"), fixModeCommand(mode));
    // The context key is sent even when its text is empty.
    object.insert(QStringLiteral("context"), context);
    object.insert(QStringLiteral("use_gpt4"), useGpt4);
    return object;
}

QNetworkRequest FixRequest::networkRequest() const
{
    QNetworkRequest request(url);
    // A redirect would carry the bearer token to wherever the answer points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Set in this order; the backend reads them by name.
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("buildNumber", (buildNumber.isEmpty() ? QStringLiteral("N/A") : buildNumber).toUtf8());
    request.setRawHeader("version", (version.isEmpty() ? QStringLiteral("N/A") : version).toUtf8());
    // A session with either token empty sends no Authorization header at all.
    if (session && !session->accessToken.isEmpty() && !session->refreshToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + session->accessToken.toUtf8());
    // Only an absent device id becomes "Unknown"; one that is present but empty goes out empty.
    request.setRawHeader("device_id", deviceId.value_or(QStringLiteral("Unknown")).toUtf8());
    return request;
}

FixOutcome FixOutcome::fromParts(int status, const QByteArray& body)
{
    FixOutcome outcome;
    outcome.status = status;
    // Only 200 counts as an answer. For example, 401 gives Unauthorized, 302 gives Redirected, and
    // 500 or 204 give HttpStatus, as does a status of 0 when the reply carried none.
    if (status != 200) {
        outcome.kind = status == 401 ? Unauthorized : status >= 300 && status < 400 ? Redirected : HttpStatus;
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
    // For a JSON array, object() is empty, so "fixed" reads as undefined and the answer is
    // BadFormat as well.
    const QJsonValue fixed = document.object().value(QStringLiteral("fixed"));
    if (!document.isObject() || !fixed.isString()) {
        outcome.kind = BadFormat;
        return outcome;
    }
    outcome.fixed = fixed.toString();
    // A reply of only blanks, such as "  \n" or a zero-width space, becomes EmptyFixed, and its
    // text is cleared so nothing invisible is handed on.
    outcome.kind = hasVisibleText(outcome.fixed) ? Fixed : EmptyFixed;
    if (outcome.kind == EmptyFixed)
        outcome.fixed.clear();
    return outcome;
}

// Builds outcomes decided without judging a reply, such as time-outs and size overruns; status
// stays 0.
FixOutcome FixOutcome::failed(Kind kind, const QString& errorText)
{
    FixOutcome outcome;
    outcome.kind = kind;
    outcome.errorText = errorText;
    return outcome;
}

FixOutcome FixOutcome::fromReply(QNetworkReply* reply, const QByteArray& body)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status also sets an error code: the status decides then, not the transport.
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        FixOutcome outcome;
        // A cancelled or timed-out transfer reads as TimedOut; every other error without a status
        // is TransportError.
        outcome.kind = reply->error() == QNetworkReply::OperationCanceledError
                || reply->error() == QNetworkReply::TimeoutError
            ? TimedOut
            : TransportError;
        outcome.errorText = reply->errorString();
        return outcome;
    }
    return fromParts(status.toInt(), body);
}

QString FixOutcome::logLine() const
{
    // Lines hold only counts, statuses and error strings, never the user's text.
    switch (kind) {
    case Fixed:
        return QStringLiteral("Fixed text received (%1 characters)").arg(fixed.size());
    case TransportError:
    case TimedOut:
        return QStringLiteral("Error: ") + errorText;
    case Unauthorized:
    case HttpStatus:
        return QStringLiteral("Error: HTTP Status Code %1").arg(status);
    case Redirected:
        return QStringLiteral("Error: HTTP Status Code %1, a redirect: not followed").arg(status);
    case TooLarge:
        // TooLarge names the bound of 4194304 bytes, not the size that was received.
        return QStringLiteral("Error: the answer is over %1 bytes").arg(FixRequestCall::maxReplyBytes);
    case NoData:
        return QStringLiteral("Error: No data received");
    case NotJson:
        return QStringLiteral("Error parsing response: ") + errorText;
    case BadFormat:
        return QStringLiteral("Error: Invalid JSON response format");
    case EmptyFixed:
        return QStringLiteral("Error: Empty fixed text");
    }
    return {};
}

QString FixOutcome::notice() const
{
    switch (kind) {
    case Fixed:
        return {};
    case TransportError:
        return QStringLiteral("Quillo could not reach its server. Nothing was changed.");
    case TimedOut:
        return QStringLiteral("The fix took too long. Nothing was changed.");
    case Unauthorized:
        return QStringLiteral("Please sign in to Quillo again. Nothing was changed.");
    case HttpStatus:
        return QStringLiteral("The fix failed (server error %1). Nothing was changed.").arg(status);
    case Redirected:
        return QStringLiteral("The fix failed (the server redirected it). Nothing was changed.");
    case TooLarge:
        return QStringLiteral("The fix came back too large to use. Nothing was changed.");
    case NoData:
    case EmptyFixed:
        return QStringLiteral("The fix came back empty. Nothing was changed.");
    case NotJson:
    case BadFormat:
        return QStringLiteral("The server's answer could not be read. Nothing was changed.");
    }
    return {};
}

// Gives false for an empty string, or for one made only of white space, format and control
// characters and the listed blanks; the first other code unit gives true.
bool hasVisibleText(const QString& text)
{
    // Letters and symbols that draw nothing: the Braille blank and the Hangul fillers.
    static constexpr char16_t blanks[] = {u'\u2800', u'\u115F', u'\u1160', u'\u3164', u'\uFFA0'};
    // Iterates UTF-16 code units. A surrogate half is neither skipped nor in the list, so any
    // character outside the BMP, such as an emoji, counts as visible.
    for (const QChar c : text) {
        // Format characters (zero-width space and joiners, byte-order mark) take no room on screen.
        if (c.isSpace() || c.category() == QChar::Other_Format || c.category() == QChar::Other_Control)
            continue;
        if (std::find(std::begin(blanks), std::end(blanks), c.unicode()) == std::end(blanks))
            return true;
    }
    return false;
}

FixRequestCall::FixRequestCall(QNetworkAccessManager& network, const FixRequest& request, const QByteArray& body,
    QObject* parent)
    : QObject(parent)
    , m_timeoutMs(request.timeoutMs)
{
    // The remaining time is clamped to 0..timeoutMs. With 60000 ms allowed and 15000 ms already
    // spent on a refresh, the timer gets 45000 ms; a deadline already past gives 0 and times out
    // on the next event-loop turn.
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { stop(FixOutcome::TimedOut); });
    // What the fix waited for before (a session refresh) used up part of its time.
    m_deadline.start(request.deadline ? int(std::clamp<qint64>(request.deadline->remainingTime(), 0, request.timeoutMs))
                                      : request.timeoutMs);
    // The timer is already running when the post starts, so the bound covers the whole exchange.
    // The reply's finished signal drives done().
    QNetworkReply* reply = network.post(request.networkRequest(), body);
    m_reply = reply;
    // A length announced over the bound is refused before any of the body is read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A reply without a Content-Length header passes here and is bounded by readSome and done
        // instead.
        if (length.isValid() && length.toLongLong() > maxReplyBytes)
            stop(FixOutcome::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, &FixRequestCall::readSome);
    connect(reply, &QNetworkReply::finished, this, &FixRequestCall::done);
}

FixRequestCall::~FixRequestCall() { abort(); }

// Disconnecting before reply->abort() keeps the reply's finished signal from reaching done(), so
// no outcome is emitted; the destructor relies on this as well.
void FixRequestCall::abort()
{
    m_deadline.stop();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void FixRequestCall::readSome()
{
    // After stop() no more body is collected, even if bytes arrive before the abort takes effect.
    if (!m_reply || m_stoppedFor)
        return;
    m_body += m_reply->readAll();
    // The size is checked after appending, so a chunk that crosses 4 MiB is dropped along with the
    // rest.
    if (m_body.size() > maxReplyBytes)
        stop(FixOutcome::TooLarge);
}

void FixRequestCall::stop(FixOutcome::Kind why)
{
    // Only the first reason counts: a time-out after TooLarge, or a second call, does nothing.
    if (!m_reply || m_stoppedFor)
        return;
    m_stoppedFor = why;
    // The partial body is dropped at once, and done() reads no more because m_stoppedFor is set.
    m_body = QByteArray();
    m_reply->abort(); // finished() follows
}

void FixRequestCall::done()
{
    // Ignores a finished signal that arrives after abort() has already cleared m_reply.
    if (!m_reply)
        return;
    m_deadline.stop();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    // Bytes still buffered when the reply finished are appended and bounded the same way as in
    // readSome.
    if (!m_stoppedFor) {
        m_body += reply->readAll();
        if (m_body.size() > maxReplyBytes)
            m_stoppedFor = FixOutcome::TooLarge;
    }
    FixOutcome outcome;
    // A time-out from the deadline timer gets a text naming the allowed time; one reported by the
    // reply itself goes through fromReply.
    if (m_stoppedFor == FixOutcome::TimedOut)
        outcome = FixOutcome::failed(FixOutcome::TimedOut,
            QStringLiteral("the fix took longer than %1 ms").arg(m_timeoutMs));
    else if (m_stoppedFor)
        outcome = FixOutcome::failed(*m_stoppedFor);
    else
        outcome = FixOutcome::fromReply(reply, m_body);
    // The body is emptied before emitting, since the outcome already holds what it needs.
    m_body = QByteArray();
    emit finished(outcome);
}
