#pragma once

#include "AnalyticsConfig.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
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
// Nothing is kept in memory: every read goes to the file, so two objects on one folder (the
// facade's and the session manager's) and changes made from outside are always seen. Writes
// happen at once on the caller's thread, through a temporary file and a rename. Callers
// serialise the keys they share.
class AnalyticsStorage {
public:
    // Larger files are not read (feature-flag payloads are the largest values stored).
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    explicit AnalyticsStorage(const AnalyticsConfig& config);

    QString appFolderPath() const { return m_folder; }
    QString url(StorageKey key) const;

    // Straight from the file; none when missing or unreadable (only a regular file is read).
    std::optional<QByteArray> getData(StorageKey key) const;
    // Writes the bytes, or deletes the file when there are none.
    void setData(StorageKey key, const std::optional<QByteArray>& data);
    // A stored array or map; none when missing or not valid JSON (logged).
    std::optional<QJsonValue> getJson(StorageKey key) const;
    void setJson(StorageKey key, const QJsonValue& value);
    // The entry under the key's raw value of a stored map of strings / of Bools.
    std::optional<QString> getString(StorageKey key) const;
    std::optional<bool> getBool(StorageKey key) const;

    // Deletes the folder with everything in it and creates it again; every key reads as none.
    void reset();

private:
    QString m_folder;
};
