#pragma once

#include "AnalyticsConfig.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

// The keys of the client's small persistent state; the raw value is also the file name.
enum class StorageKey {
    distinctId,
    anonymousId,
    queue,
    oldQeueue,
    enabledFeatureFlags,
    enabledFeatureFlagPayloads,
    groups,
    registerProperties,
    optOut,
};
QString storageKeyRawValue(StorageKey key);
QString storageKeyName(StorageKey key);
std::optional<StorageKey> storageKeyFromRawValue(const QString& raw);

// The analytics folder: "analytics" inside the configured data folder, or inside the
// application's data folder. Reset deletes this folder only, never the application's own data.
QString analyticsFolderPath(const AnalyticsConfig& config);

// One file per key in the analytics folder, compact JSON. A map or an array is stored as it is;
// any other value V under key K is stored as {K: V}.
//
// Values are kept in memory after the first read and written through, so capturing an event
// never reads a file. Disk writes go through the executor given at construction (the client's
// worker thread, in order with everything else it writes); without one they happen at once.
class AnalyticsStorage {
public:
    using Executor = std::function<void(std::function<void()>)>;

    explicit AnalyticsStorage(const AnalyticsConfig& config, Executor diskExecutor = {});

    QString appFolderPath() const { return m_folder; }
    QString url(StorageKey key) const;

    // Straight from the file; none when missing or unreadable.
    std::optional<QByteArray> getData(StorageKey key) const;
    // Writes the bytes, or deletes the file when there are none.
    void setData(StorageKey key, const std::optional<QByteArray>& data);
    // A stored array or map; none when missing or not valid JSON (logged).
    std::optional<QJsonValue> getJson(StorageKey key) const;
    void setJson(StorageKey key, const QJsonValue& value);
    // The entry under the key's raw value of a stored map of strings / of Bools.
    std::optional<QString> getString(StorageKey key) const;
    std::optional<bool> getBool(StorageKey key) const;

    // Reads every JSON key once, so later reads on any thread are served from memory.
    void preload() const;
    // Deletes the folder with everything in it and creates it again; every key reads as none.
    void reset();

private:
    std::optional<QJsonValue> readJsonFile(StorageKey key) const;
    void writeFile(StorageKey key, const std::optional<QByteArray>& data);
    void runOnDisk(std::function<void()> work) const;

    QString m_folder;
    Executor m_diskExecutor;
    mutable QMutex m_cacheLock;
    mutable QHash<StorageKey, std::optional<QJsonValue>> m_cache; // present: loaded (value or none)
};
