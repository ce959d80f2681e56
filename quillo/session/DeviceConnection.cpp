/*
 * Sends one POST per call with the access token and the device id in a JSON body, and reports the
 * outcome through the callback once the reply finishes. The reply is the context of both the
 * body-skipping connection and the time-out timer, so neither outlives it, and it is freed with
 * deleteLater once the answer has been judged. A time-out aborts the reply, which then reaches
 * finished with no HTTP status and the canceled error.
 */
#include "DeviceConnection.h"

#include "Timings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

DeviceConnection::DeviceConnection(const QUrl& endpoint, QObject* parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_network(new QNetworkAccessManager(this))
{
}

void DeviceConnection::connectDevice(const QString& accessToken, const QString& deviceId, Callback done)
{
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // With ManualRedirectPolicy, a 3xx answer comes back as the answer itself and then fails the
    // 2xx check below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = QJsonDocument(QJsonObject{{"accessToken", accessToken}, {"device_id", deviceId}})
                                .toJson(QJsonDocument::Compact);
    QNetworkReply* reply = m_network->post(request, body);
    // The answer's body is ignored: do not let a server fill memory with it.
    connect(reply, &QIODevice::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    // The time-out bounds the whole request, not the silence between bytes.
    QTimer::singleShot(Timings::current().connectDeviceTimeoutMs, reply, &QNetworkReply::abort);
    // The callback is tied to this object as its context, so done is called from here once for
    // each reply that finishes while this object lives.
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means no HTTP answer arrived: either the timer aborted the request or the
        // network failed.
        if (!status.isValid()) {
            done(reply->error() == QNetworkReply::OperationCanceledError
                    ? QStringLiteral("the backend did not answer in time")
                    : QStringLiteral("the backend could not be reached (%1)").arg(reply->errorString()));
            return;
        }
        const int code = status.toInt();
        // For example, a 302 left unfollowed or a 401 ends here as "APIError -1 (HTTP 302)" or
        // "APIError -1 (HTTP 401)".
        if (code < 200 || code > 299) {
            done(QStringLiteral("APIError -1 (HTTP %1)").arg(code));
            return;
        }
        done(std::nullopt);
    });
}
