#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "AnalyticsStorage.h"

class AnalyticsApi;
class AnalyticsWorker;

// The cache of feature flags: asks the service which flags are on for the current user
// ("/decide"), keeps the answer in the key-value storage and answers queries from that copy, so
// flags read at launch are those of the previous answer until a new one arrives.
class AnalyticsFeatureFlags {
public:
    AnalyticsFeatureFlags(std::shared_ptr<AnalyticsStorage> storage, std::shared_ptr<AnalyticsApi> api,
        std::shared_ptr<AnalyticsWorker> worker);

    // Called after every answer, good or bad, on the worker thread (the facade turns it into its
    // didReceiveFeatureFlags signal on its own thread).
    void setAnnouncer(std::function<void()> announce) { m_announce = std::move(announce); }

    // One request at a time: while one is in flight, a new load sends nothing and its callback
    // never runs. The callback runs on the worker thread after the answer was processed.
    void loadFeatureFlags(const QString& distinctId, const QString& anonymousId, const QMap<QString, QString>& groups,
        std::function<void()> callback);
    bool isLoading() const;

    std::optional<QJsonObject> getFeatureFlags() const;
    std::optional<QJsonValue> getFeatureFlag(const QString& key) const;
    bool isFeatureEnabled(const QString& key) const;
    std::optional<QJsonValue> getFeatureFlagPayload(const QString& key) const;

    // Applies one answer of the service (none: no answer or not a map) and finishes the load.
    void processDecideResponse(const std::optional<QJsonObject>& answer, const std::function<void()>& callback);

private:
    std::optional<QJsonObject> cachedObject(StorageKey key) const;
    void storeFlags(const QJsonObject& flags, const QJsonObject& payloads, bool merge);
    void finishLoading(const std::function<void()>& callback);

    std::shared_ptr<AnalyticsStorage> m_storage;
    std::shared_ptr<AnalyticsApi> m_api;
    std::shared_ptr<AnalyticsWorker> m_worker;
    std::function<void()> m_announce;
    mutable QMutex m_isLoadingLock;
    mutable QMutex m_featureFlagsLock;
    bool m_isLoadingFeatureFlags = false;
};
