/*
 * Forwards analytics calls to the shared AnalyticsSDK client only after setup has received a
 * non-empty key. m_enabled is the only state, so calls made before setup, or after a setup with no
 * key, are dropped, and distinctId returns an empty string. Before it configures the client, setup
 * registers the application's identity and a version store backed by the standard user defaults.
 */
#include "AnalyticsBridge.h"

#include "AppConfig.h"
#include "UserDefaults.h"
#include "AnalyticsConfig.h"
#include "AnalyticsEnvironment.h"
#include "AnalyticsSDK.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QLoggingCategory>


void AnalyticsBridge::setup(const QString& apiKey)
{
    // m_enabled stays false here, so every later capture and identify call does nothing.
    if (apiKey.isEmpty()) {
        qCInfo(lcBridge) << "No analytics key configured: usage events are not recorded";
        return;
    }
    AnalyticsEnvironment::AppInfo info;
    info.name = QStringLiteral("Quillo");
    info.version = AppConfig::version();
    info.build = AppConfig::buildNumber();
    info.identifier = QStringLiteral("app.quillo.Quillo");
    AnalyticsEnvironment::setAppInfo(info);
    // Install and update markers live with the other preferences.
    AnalyticsEnvironment::VersionStore store;
    store.read = [](const QString& key) { return UserDefaults::standard().stringValue(key); };
    store.write = [](const QString& key, const QString& value) { UserDefaults::standard().setString(key, value); };
    // Nothing to flush: each write already goes straight to UserDefaults::standard().
    store.sync = [] {};
    AnalyticsEnvironment::setVersionStore(store);

    AnalyticsSDK::shared().setup(AnalyticsConfig(apiKey, AppConfig::analyticsHost().toString()));
    // Set only after the client's setup call returns, so no forwarding method below reaches the
    // client before it is configured through this bridge.
    m_enabled = true;
}

void AnalyticsBridge::capture(const QString& event, const QVariantMap& properties, const QVariantMap& userProperties,
    const QVariantMap& userPropertiesSetOnce, const QVariantMap& groups)
{
    if (m_enabled)
        AnalyticsSDK::shared().capture(event, properties, userProperties, userPropertiesSetOnce, groups);
}

void AnalyticsBridge::identify(const QString& distinctId, const QVariantMap& userProperties,
    const QVariantMap& userPropertiesSetOnce)
{
    if (m_enabled)
        AnalyticsSDK::shared().identify(distinctId, userProperties, userPropertiesSetOnce);
}

// An empty string stands for "no analytics" whenever setup did not enable the bridge.
QString AnalyticsBridge::distinctId() { return m_enabled ? AnalyticsSDK::shared().getDistinctId() : QString(); }
