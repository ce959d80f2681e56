/*
 * Fetches a small JSON feed and compares its version with the running one. check starts one GET
 * per call. A timer and a byte-count guard share a state flag and a buffer with the reply's
 * handlers, and the finished handler turns that state, the network error or evaluate's reading of
 * the body into one UpdateCheckResult. Background checks emit only Available; interactive ones
 * emit every outcome.
 */
#include "Updater.h"

#include "Timings.h"
#include "Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QVersionNumber>

namespace {

UpdateCheckResult failed(const QString& reason)
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::Failed;
    result.reason = reason;
    return result;
}

} // namespace

Updater::Updater(QUrl feedUrl, QString currentVersion, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feedUrl))
    , m_current(std::move(currentVersion))
{
}

void Updater::checkInBackground() { check(false); }

void Updater::checkForUpdates() { check(true); }

void Updater::check(bool interactive)
{
    // Without a feed URL a background check stays silent, and only an interactive one reports
    // NotConfigured.
    if (!isConfigured()) {
        if (interactive) {
            UpdateCheckResult result;
            result.outcome = UpdateCheckResult::Outcome::NotConfigured;
            emit checkFinished(result);
        }
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_feed);
    QNetworkReply* reply = m_network->get(request);
    // Bounded as a whole, in time and in size: a feed that dribbles or floods ends the check.
    enum class Stopped { No, TooSlow, TooLarge };
    // Shared pointers keep the flag and buffer alive for the timer and the lambdas, which all run
    // after check has returned.
    auto stopped = std::make_shared<Stopped>(Stopped::No);
    auto body = std::make_shared<QByteArray>();
    // The timer uses the reply as its context, so once the reply is gone the timeout never fires.
    // It bounds the whole exchange, not each read.
    QTimer::singleShot(Timings::current().updateCheckTimeoutMs, reply, [reply, stopped] {
        *stopped = Stopped::TooSlow;
        reply->abort();
    });
    const auto take = [reply, stopped, body] {
        if (*stopped != Stopped::No)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared Content-Length over the limit is refused before any body arrives. Otherwise
        // the running total decides: 60 KiB held plus 8 KiB available is 68 KiB, over the 64 KiB
        // limit, so the buffer is dropped and the reply aborted.
        if ((length.isValid() && length.toLongLong() > kMaxFeedBytes)
            || body->size() + reply->bytesAvailable() > kMaxFeedBytes) {
            *stopped = Stopped::TooLarge;
            *body = QByteArray();
            reply->abort();
            return;
        }
        *body += reply->readAll();
    };
    // metaDataChanged lets the Content-Length test run as soon as headers arrive.
    connect(reply, &QNetworkReply::metaDataChanged, this, take);
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, interactive, stopped, body, take] {
        // deleteLater is used because this runs inside the reply's own signal.
        reply->deleteLater();
        // A last take collects bytes that arrived after the final readyRead.
        take();
        UpdateCheckResult result;
        // Both stop reasons are tested before reply->error(), because the abort that ends them
        // also sets an error whose text would otherwise be reported.
        if (*stopped == Stopped::TooSlow)
            result = failed(tr("The update server did not answer in time."));
        else if (*stopped == Stopped::TooLarge)
            result = failed(tr("The update feed is too large to be one."));
        else if (reply->error() != QNetworkReply::NoError)
            result = failed(tr("The update server could not be reached: %1").arg(reply->errorString()));
        else
            result = evaluate(*body);
        if (result.outcome == UpdateCheckResult::Outcome::Failed)
            qCWarning(lcUpdate).noquote() << "Update check failed:" << result.reason;
        else if (result.outcome == UpdateCheckResult::Outcome::Available)
            qCInfo(lcUpdate).noquote() << "Update available:" << result.version;
        // A background check reports only a newer version; failures and up-to-date results are
        // just logged or dropped.
        if (interactive || result.outcome == UpdateCheckResult::Outcome::Available)
            emit checkFinished(result);
    });
}

UpdateCheckResult Updater::evaluate(const QByteArray& body) const
{
    // Malformed JSON yields an empty object, so the version is null and the check fails as
    // unreadable.
    const QJsonObject feed = QJsonDocument::fromJson(body).object();
    const QVersionNumber latest = QVersionNumber::fromString(feed.value("version").toString());
    if (latest.isNull())
        return failed(tr("The update feed could not be read."));
    // The page is where the user goes to download: anything but https could be tampered with on
    // the way, so such a feed proves nothing, not even that we are current.
    const QUrl page(feed.value("url").toString(), QUrl::StrictMode);
    // The URL is parsed strictly and must be https with a host; a feed without one fails even when
    // its version is not newer.
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return failed(tr("The update feed gave no secure (https) download address."));
    UpdateCheckResult result;
    // The comparison is numeric by segment, so "1.10.0" is newer than "1.9.2".
    if (latest > QVersionNumber::fromString(m_current)) {
        result.outcome = UpdateCheckResult::Outcome::Available;
        result.version = latest.toString();
        result.downloadPage = page;
    } else {
        result.outcome = UpdateCheckResult::Outcome::UpToDate;
        // An equal or older feed version reports the running version, not the feed's.
        result.version = m_current;
    }
    return result;
}
