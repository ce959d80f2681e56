/*
 * Sets the analytics configuration's host, falling back to a build-time default, and maps raw
 * data-mode numbers onto the enum.
 */
#include "AnalyticsConfig.h"

#ifndef QUILLO_ANALYTICS_DEFAULT_HOST
#define QUILLO_ANALYTICS_DEFAULT_HOST "http://127.0.0.1:8787"
#endif

std::optional<AnalyticsConfig::AnalyticsDataMode> AnalyticsConfig::dataModeFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return AnalyticsDataMode(raw);
}

QUrl AnalyticsConfig::defaultHost() { return QUrl(QStringLiteral(QUILLO_ANALYTICS_DEFAULT_HOST)); }

AnalyticsConfig::AnalyticsConfig(const QString& apiKey)
    : m_host(defaultHost())
    , m_apiKey(apiKey)
{
}

AnalyticsConfig::AnalyticsConfig(const QString& apiKey, const QString& host)
    : m_apiKey(apiKey)
{
    const QUrl parsed(host, QUrl::StrictMode);
    // A host text that fails strict parsing falls back to the default host.
    m_host = parsed.isValid() ? parsed : defaultHost();
}
