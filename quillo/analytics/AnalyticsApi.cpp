/*
 * Sends the analytics client's two requests, the gzip-compressed event batch and the "/decide"
 * flag query, and turns each reply into a call of the caller's completion. Every request goes
 * through post(), which counts the requests in flight and clears the manager's connection cache
 * once that count reaches zero. bound() attaches a whole-request deadline and a size cap that
 * reads the answer as it arrives. holding() wraps each completion so a worker stays held until the
 * completion has run. When the URL is unusable, both methods answer at once with neither a status
 * nor an error.
 */
#include "AnalyticsApi.h"

#include "InternalAnalyticsError.h"
#include "AnalyticsDates.h"
#include "AnalyticsLog.h"
#include "AnalyticsWorker.h"
#include "Gzip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <chrono>

using namespace analytics;

namespace {

bool isUsable(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// JSON with scalars allowed at the top level; none when the text is not JSON.
std::optional<QJsonValue> parseFragment(const QByteArray& body, QString* error)
{
    QJsonParseError parseError;
    // QJsonDocument only accepts an object or an array at the top level. Wrapping the body in
    // brackets lets it also parse a bare scalar such as 42. A body "1,2" parses into two elements
    // and an empty body into none, and both are rejected below.
    const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &parseError);
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not a single JSON value");
        return std::nullopt;
    }
    return document.array().first();
}

// One request bounded as a whole: it ends by its deadline, and its answer is read as it arrives
// and dropped once it grows past the bound.
struct BoundedAnswer {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;

    // Runs on every metaDataChanged and readyRead signal and once more at finish. After a time-out
    // or an overflow it does nothing, so an aborted reply's leftovers are never read.
    void take(QNetworkReply* reply)
    {
        if (timedOut || tooLarge)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Checks the announced Content-Length and also the bytes held plus the bytes waiting. An
        // answer without a length header is still cut off: with 4 MiB already held, one more byte
        // sets tooLarge.
        if ((length.isValid() && length.toLongLong() > AnalyticsApi::kMaxAnswerBytes)
            || body.size() + reply->bytesAvailable() > AnalyticsApi::kMaxAnswerBytes) {
            tooLarge = true;
            // What was already read is dropped as well, so an oversized answer never reaches the
            // parser.
            body = QByteArray();
            reply->abort();
            return;
        }
        body += reply->readAll();
    }
};

std::shared_ptr<BoundedAnswer> bound(QNetworkReply* reply, double timeoutSeconds)
{
    auto answer = std::make_shared<BoundedAnswer>();
    // The reply is the timer's context, so the deadline does nothing once the reply is gone. The
    // deadline covers the whole request, not idle time: 60.0 s becomes 60000 ms.
    QTimer::singleShot(std::chrono::milliseconds(qint64(timeoutSeconds * 1000)), reply, [reply, answer] {
        // Set before the abort, so the finished handler that the abort triggers sees a time-out
        // instead of a plain transport error.
        answer->timedOut = true;
        reply->abort();
    });
    // The metadata signal lets the Content-Length check run when the headers arrive, before any
    // body is buffered.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, answer] { answer->take(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, answer] { answer->take(reply); });
    return answer;
}

QString timedOutError(double timeoutSeconds)
{
    return QStringLiteral("no whole answer within %1 s").arg(analyticsDoubleText(timeoutSeconds));
}

std::optional<int> statusOf(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status attribute means no HTTP answer came: the request failed in transport, was
    // aborted, or was never sent.
    return status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
}

} // namespace

AnalyticsApi::AnalyticsApi(const AnalyticsConfig& config, QObject* home)
    : m_config(config)
    , m_home(home)
{
}

AnalyticsApi::AnalyticsApi(const AnalyticsConfig& config, AnalyticsWorker& worker)
    : m_config(config)
    , m_home(worker.context())
    , m_worker(&worker)
{
}

AnalyticsApi::~AnalyticsApi() = default;

template <typename Completion>
Completion AnalyticsApi::holding(Completion completion)
{
    // Without a worker, the completion is returned unchanged.
    if (!m_worker)
        return completion;
    // std::function copies its callable, so the hold token is boxed in a shared pointer. Every
    // copy of the wrapper then shares one token.
    auto held = std::make_shared<std::shared_ptr<void>>(m_worker->hold());
    return [held, completion = std::move(completion)](auto... answer) {
        completion(std::move(answer)...);
        // Reset only after the completion has returned, so the worker stays held while the
        // completion runs.
        held->reset();
    };
}

QList<QPair<QByteArray, QByteArray>> AnalyticsApi::sessionConfig()
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")},
        {QByteArrayLiteral("User-Agent"), QByteArray(analyticsLibraryName) + '/' + analyticsLibraryVersion}};
}

QUrl AnalyticsApi::batchUrl(const QUrl& host) { return host.resolved(QUrl(QStringLiteral("batch"))); }

QUrl AnalyticsApi::decideUrl(const QUrl& host) { return host.resolved(QUrl(QStringLiteral("/decide?v=3"))); }

QNetworkAccessManager* AnalyticsApi::network()
{
    if (!m_network) {
        auto* network = new QNetworkAccessManager(m_home);
        // With the manual policy, a 3xx answer reaches the completion as its status instead of
        // being followed.
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // With a home object, the manager is that object's child and is deleted with it. Without
        // one, this object owns the manager. m_network is a QPointer, so it becomes null if the
        // manager is destroyed, and the next call makes a new manager.
        if (!m_home)
            m_ownedNetwork.reset(network);
        m_network = network;
    }
    return m_network;
}

QNetworkReply* AnalyticsApi::post(const QNetworkRequest& request, const QByteArray& body)
{
    QNetworkAccessManager* manager = network();
    QNetworkReply* reply = manager->post(request, body);
    // The lambda holds its own copy of the shared counter, so replies that finish later still have
    // a live count.
    ++*m_inFlight;
    // Connected before the caller's completion, which may send the next request: the connection
    // is closed later, from the event loop, only when nothing was sent meanwhile.
    QObject::connect(reply, &QNetworkReply::finished, manager, [inFlight = m_inFlight, manager] {
        // Two posts raise the count to 2. The first to finish brings it to 1 and returns; the
        // second brings it to 0 and queues the clear.
        if (--*inFlight > 0)
            return;
        QMetaObject::invokeMethod(
            manager,
            [inFlight, manager] {
            // Tested again in the queued call, because a completion that ran after this slot may
            // have posted a new request.
            if (*inFlight == 0)
                manager->clearConnectionCache();
            },
            Qt::QueuedConnection);
    });
    return reply;
}

QByteArray AnalyticsApi::batchBody(const QList<AnalyticsEvent>& events) const
{
    QJsonArray batch;
    for (const AnalyticsEvent& event : events)
        batch.append(event.toJSON());
    // "sent_at" is the upload moment in UTC with milliseconds, as formatTimestamp writes it.
    const QJsonObject body{{QStringLiteral("api_key"), m_config.apiKey()}, {QStringLiteral("batch"), batch},
        {QStringLiteral("sent_at"), formatTimestamp(QDateTime::currentDateTimeUtc())}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void AnalyticsApi::batch(const QList<AnalyticsEvent>& events, BatchCompletion done)
{
    BatchCompletion completion = holding(std::move(done));
    const QUrl url = batchUrl(m_config.host());
    // An unusable host ends the call before anything is built, and the completion runs before
    // batch returns.
    if (!isUsable(url))
        return completion(std::nullopt, std::nullopt);

    GzipError gzipError;
    const std::optional<QByteArray> body = gzipped(batchBody(events), {CompressionLevel::defaultCompression}, 31,
        &gzipError);
    if (!body) {
        analyticsLog(QStringLiteral("Failed to compress the batch: ") + gzipError.message);
        // When compression fails, nothing is sent and the error is reported without a status.
        return completion(std::nullopt, gzipError.message);
    }

    QNetworkRequest request(url);
    for (const auto& [name, value] : sessionConfig())
        request.setRawHeader(name, value);
    request.setRawHeader("Accept-Encoding", "gzip");
    request.setRawHeader("Content-Encoding", "gzip");

    QNetworkReply* reply = post(request, *body);
    const double timeout = m_config.requestTimeoutSeconds;
    // Attached right after posting, before the event loop can deliver any data for this reply.
    const auto answerOf = bound(reply, timeout);
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [reply, answerOf, timeout, completion = std::move(completion)] {
        reply->deleteLater();
        // A final take reads whatever arrived after the last readyRead.
        answerOf->take(reply);
        // Too late counts as no answer: the batch is sent again (the service drops repeats).
        if (answerOf->timedOut)
            return completion(std::nullopt, timedOutError(timeout));
        const std::optional<int> status = statusOf(reply);
        // With no HTTP status, the transport's own error text is passed on.
        if (!status)
            return completion(std::nullopt, reply->errorString());
        // The status and our words only: the service's own text can carry personal data, and
        // stays out of the log even with debug logging on.
        if (*status < 200 || *status > 299)
            analyticsLog(
                QStringLiteral("[Analytics] Error sending events to the analytics service (HTTP %1)").arg(*status));
        // Any status, 2xx or not, goes to the caller with no error; the caller decides what a
        // non-2xx status means.
        completion(status, std::nullopt);
    });
}

void AnalyticsApi::decide(const QString& distinctId, const QString& anonymousId, const QMap<QString, QString>& groups,
    DecideCompletion done)
{
    DecideCompletion completion = holding(std::move(done));
    const QUrl url = decideUrl(m_config.host());
    if (!isUsable(url))
        return completion(std::nullopt, std::nullopt);

    QJsonObject groupsObject;
    // Sent under "$groups" as a JSON object of string values; an empty map gives {}.
    for (auto it = groups.begin(); it != groups.end(); ++it)
        groupsObject.insert(it.key(), it.value());
    const QJsonObject body{{QStringLiteral("api_key"), m_config.apiKey()}, {QStringLiteral("distinct_id"), distinctId},
        {QStringLiteral("$anon_distinct_id"), anonymousId}, {QStringLiteral("$groups"), groupsObject}};

    QNetworkRequest request(url);
    for (const auto& [name, value] : sessionConfig())
        request.setRawHeader(name, value);

    QNetworkReply* reply = post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const double timeout = m_config.requestTimeoutSeconds;
    const auto answerOf = bound(reply, timeout);
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [reply, answerOf, timeout, completion = std::move(completion)] {
        reply->deleteLater();
        answerOf->take(reply);
        if (answerOf->timedOut)
            return completion(std::nullopt, timedOutError(timeout));
        // An oversized answer was already emptied and aborted, so it ends here with its own
        // message instead of a transport error.
        if (answerOf->tooLarge)
            return completion(std::nullopt, QStringLiteral("answer over %1 bytes").arg(kMaxAnswerBytes));
        const std::optional<int> status = statusOf(reply);
        if (!status)
            return completion(std::nullopt, reply->errorString());
        // Unlike batch, any non-2xx status here is an error with no answer. This includes a 3xx,
        // because redirects are not followed.
        if (*status < 200 || *status > 299) {
            return completion(std::nullopt,
                INTERNAL_ANALYTICS_ERROR(
                    QStringLiteral("/decide returned a non 2xx status: ") + QString::number(*status))
                    .description);
        }
        QString parseError;
        const std::optional<QJsonValue> answer = parseFragment(answerOf->body, &parseError);
        if (!answer)
            return completion(std::nullopt, parseError);
        // Valid JSON that is not an object, such as [] or true, gives neither an answer nor an
        // error.
        completion(answer->isObject() ? std::optional<QJsonObject>(answer->toObject()) : std::nullopt, std::nullopt);
    });
}
