#pragma once

#include "AnalyticsConfig.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsContext;
class AnalyticsFeatureFlags;
class AnalyticsQueue;
class AnalyticsSessionManager;
class AnalyticsStorage;

// The single entry point of the analytics client. The application sets the shared instance up
// once and then reports usage events and identifies the user through it, from any thread.
// Events go one file each into an on-disk queue, written before capture returns, and are
// uploaded in batches from a worker thread; nothing here waits for the network, and no failure
// reaches the caller.
//
// Every operation except setup(), unregisterProperties() and the lifecycle handlers is ignored
// (with a neutral result) until set-up. While the user has opted out nothing is queued or sent.
// Property maps are QVariantMap; an empty map counts as absent.
class AnalyticsSDK : public QObject {
    Q_OBJECT
public:
    explicit AnalyticsSDK(const AnalyticsConfig& config, QObject* parent = nullptr);
    ~AnalyticsSDK() override;

    // The process-wide facade, made on first use with an empty key; never destroyed.
    static AnalyticsSDK& shared();
    // A new facade (not the shared one), already set up with the configuration.
    static std::unique_ptr<AnalyticsSDK> with(const AnalyticsConfig& config);

    void setup(const AnalyticsConfig& config);
    void debug(bool enabled);

    QString getDistinctId();
    QString getAnonymousId();

    void capture(const QString& event, const QVariantMap& properties = {}, const QVariantMap& userProperties = {},
        const QVariantMap& userPropertiesSetOnce = {}, const QVariantMap& groupProperties = {});
    void identify(const QString& distinctId, const QVariantMap& userProperties = {},
        const QVariantMap& userPropertiesSetOnce = {});
    void screen(const QString& title, const QVariantMap& properties = {});
    void alias(const QString& alias);
    void group(const QString& type, const QString& key, const QVariantMap& groupProperties = {});
    void registerProperties(const QVariantMap& properties);
    void unregisterProperties(const QString& key);

    void optIn();
    void optOut();
    bool isOptOut() const;

    void flush();
    void reset();
    void close();

    // The callback runs on the client's worker thread once the answer has been stored.
    void reloadFeatureFlags(std::function<void()> callback = {});
    std::optional<QJsonValue> getFeatureFlag(const QString& key);
    bool isFeatureEnabled(const QString& key);
    std::optional<QJsonValue> getFeatureFlagPayload(const QString& key);

    // Internal steps, without the set-up guard.
    QJsonObject getStoredProperties();
    QJsonObject buildEventProperties(const std::optional<QJsonObject>& properties,
        const std::optional<QJsonObject>& userProperties, const std::optional<QJsonObject>& userPropertiesSetOnce,
        const std::optional<QJsonObject>& groupProperties);
    QMap<QString, QString> loadGroups();
    QJsonObject loadRegisteredProperties();
    QMap<QString, QString> mergeGroups(const QMap<QString, QString>& groups);
    void captureGroupIdentify(const QString& type, const QString& key, const std::optional<QJsonObject>& properties);
    void reportFlagRead(const QString& key, const std::optional<QJsonValue>& value);

    bool isSetUp() const { return m_enabled.load(); }
    AnalyticsConfig config() const;
    std::shared_ptr<AnalyticsStorage> storage() const;
    std::shared_ptr<AnalyticsQueue> queue() const;
    // Blocks until the worker has done what was handed to it so far (threshold flushes, flag
    // answers). Events themselves are on disk once capture returns.
    void waitUntilStored();

    static QString didStartNotification() { return QStringLiteral("AnalyticsDidStart"); }
    static QString didReceiveFeatureFlagsNotification() { return QStringLiteral("AnalyticsDidReceiveFeatureFlags"); }

public slots:
    // Launch finished: "Application Installed" or "Application Updated" once per run.
    void captureAppInstallLifecycle();
    // The application became active: "Application Opened".
    void captureAppOpened();
    // The application stopped being active: "Application Backgrounded".
    void captureAppBackgrounded();

signals:
    void didStart();               // "AnalyticsDidStart", after every set-up
    void didReceiveFeatureFlags(); // "AnalyticsDidReceiveFeatureFlags", after every flag answer

private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    struct Components;

    // False when another facade of this process was already set up with the key.
    static bool rememberApiKey(const QString& key);
    static void forgetApiKey(const QString& key);
    std::shared_ptr<const Components> components() const;
    bool guard() const;
    void performSetup(const AnalyticsConfig& config);
    void teardown();
    void installLifecycleHooks();
    QJsonObject buildEventProperties(const Components& c, const std::optional<QJsonObject>& properties,
        const std::optional<QJsonObject>& userProperties, const std::optional<QJsonObject>& userPropertiesSetOnce,
        const std::optional<QJsonObject>& groupProperties);
    QJsonObject getStoredProperties(const Components& c);
    QMap<QString, QString> loadGroups(const Components& c);
    void captureSanitized(const QString& event, const std::optional<QJsonObject>& properties,
        const std::optional<QJsonObject>& userProperties = std::nullopt,
        const std::optional<QJsonObject>& userPropertiesSetOnce = std::nullopt,
        const std::optional<QJsonObject>& groupProperties = std::nullopt);
    void enqueue(const Components& c, const QString& event, const QString& distinctId, const QJsonObject& properties);

    mutable QMutex m_componentsLock; // guards m_components only; never held while calling out
    std::shared_ptr<const Components> m_components;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_optOut{false};

    QMutex m_setupLock;
    QMutex m_optOutLock;
    QMutex m_groupsLock;
    QMutex m_personPropsLock;

    QMutex m_flagCallLock;
    QSet<QString> m_flagCallReported;
    std::atomic<bool> m_capturedAppInstalled{false};
    std::atomic<bool> m_appFromBackground{false};
    bool m_lifecycleHooksInstalled = false;
    Qt::ApplicationState m_lastApplicationState = Qt::ApplicationInactive;
};
