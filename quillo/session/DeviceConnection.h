#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// Registers this computer with the product's backend after a sign-in:
//   POST {backend}/api/connect_device   {"accessToken": …, "device_id": …}
// The access token is the installed session's (the one the auth service vouched for), and it
// travels in the body only: the request carries no header of ours beyond its Content-Type.
// Any 2xx answer is success; the answer's body is not read. The whole request is bounded by
// Timings::connectDeviceTimeoutMs, and redirects are not followed (the token stays with our host).
class DeviceConnection : public QObject {
    Q_OBJECT
public:
    // Nothing on success, else one line for the log and the user (never a token).
    using Callback = std::function<void(const std::optional<QString>& error)>;

    explicit DeviceConnection(const QUrl& endpoint, QObject* parent = nullptr);

    void connectDevice(const QString& accessToken, const QString& deviceId, Callback done);

private:
    QUrl m_endpoint;
    QNetworkAccessManager* m_network;
};
