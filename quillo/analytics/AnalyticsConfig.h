#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Every setting of the analytics client. The facade copies the configuration at set-up and
// hands the copy to its components; later changes to the caller's object do not reach them.
class AnalyticsConfig {
public:
    enum class AnalyticsDataMode { wifi = 0, cellular = 1, any = 2 };
    // Only 0, 1 and 2 name a mode; the raw field below still stores any integer.
    static std::optional<AnalyticsDataMode> dataModeFromRaw(qint64 raw);

    // The hosted service's address, fixed at build time.
    static QUrl defaultHost();

    explicit AnalyticsConfig(const QString& apiKey);
    // The host text is used as it is when it parses as a URL, else the default host.
    AnalyticsConfig(const QString& apiKey, const QString& host);

    QUrl host() const { return m_host; }
    QString apiKey() const { return m_apiKey; }

    qint64 flushAt = 20;
    qint64 maxQueueSize = 1000; // stored events beyond this drop the oldest
    qint64 maxBatchSize = 50;
    double flushIntervalSeconds = 30.0;
    qint64 dataMode = qint64(AnalyticsDataMode::any); // 0: upload on Wi-Fi only; anything else: no restriction
    bool sendFeatureFlagEvent = true;
    bool preloadFeatureFlags = true;
    bool captureApplicationLifecycleEvents = true;
    bool captureScreenViews = true; // stored, read by nothing
    bool debug = false;             // stored; logging follows AnalyticsSDK::debug()
    bool optOut = false;
    bool disableReachabilityForTesting = false;
    bool disableQueueTimerForTesting = false;

    // Folder that holds the client's "analytics" folder; empty means the application's data folder.
    QString dataDirectory;
    // Time-out of one request to the service.
    double requestTimeoutSeconds = 60.0;

private:
    QUrl m_host;
    QString m_apiKey;
};
