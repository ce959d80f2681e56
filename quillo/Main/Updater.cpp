/*
 * Asks a version feed over the network whether a newer release exists, either quietly or on the
 * user's request. Both public entry points run the same check. The interactive flag only decides
 * whether failures and "up to date" results are reported through checkFinished; updateAvailable is
 * emitted in either mode. The network manager is made on the first configured check and reused
 * afterwards.
 */
#include "Updater.h"

#include "Timings.h"
#include "Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>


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
    // An unconfigured feed ends the check before any request is made, and only an interactive
    // check says so.
    if (!isConfigured()) {
        if (interactive)
            emit checkFinished(tr("Update checks are not configured in this build."));
        return;
    }
    // Parented to this object, so it lives as long as the updater.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(Timings::current().updateCheckTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, interactive] {
        // Deletion waits for the event loop, so the reply can still be read in the rest of this
        // slot.
        reply->deleteLater();
        const QJsonObject feed = QJsonDocument::fromJson(reply->readAll()).object();
        const QVersionNumber latest = QVersionNumber::fromString(feed.value("version").toString());
        const QUrl page(feed.value("url").toString());
        // A network error and a missing or unparsable "version" are both treated as a failed
        // check.
        if (reply->error() != QNetworkReply::NoError || latest.isNull()) {
            qCWarning(lcUpdate) << "Update check failed:" << (reply->error() != QNetworkReply::NoError ? reply->errorString() : QStringLiteral("unreadable feed"));
            if (interactive)
                emit checkFinished(tr("Could not check for updates. Please try again later."));
            return;
        }
        // Versions compare numerically, so a feed "1.2.0" is not newer than a current "1.10.0". A
        // newer version whose page is not https is not offered, and an interactive check then
        // reports it as up to date.
        if (latest > QVersionNumber::fromString(m_current) && page.scheme() == QLatin1String("https")) {
            qCInfo(lcUpdate) << "Update available:" << latest.toString();
            emit updateAvailable(latest.toString(), page);
        } else if (interactive) {
            emit checkFinished(tr("Quillo %1 is up to date.").arg(m_current));
        }
    });
}
