/*
 * Keeps small JSON documents as one file per key in an "analytics" folder under the configured
 * data directory or the application data location. kKeys maps each key to a log name and a file
 * name; bytes are read with a size cap and written atomically. The JSON layer takes only an object
 * or array at the top level, so setJson wraps a scalar in a one-entry object keyed by the file
 * name and getString and getBool unwrap it. reset empties the folder by removing and recreating
 * it.
 */
#include "AnalyticsStorage.h"

#include "AnalyticsFiles.h"
#include "AnalyticsLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using namespace analytics;

namespace {

struct KeyInfo {
    StorageKey key;
    const char* name;
    const char* raw;
};

// info() indexes this table by the enum's value, so entries must follow StorageKey's order with
// one entry per key.
constexpr KeyInfo kKeys[] = {
    {StorageKey::distinctId, "distinctId", "analytics.distinctId"},
    {StorageKey::anonymousId, "anonymousId", "analytics.anonymousId"},
    {StorageKey::queue, "queue", "analytics.queueFolder"},
    {StorageKey::oldQeueue, "oldQeueue", "analytics.queue.plist"},
    {StorageKey::enabledFeatureFlags, "enabledFeatureFlags", "analytics.enabledFeatureFlags"},
    {StorageKey::enabledFeatureFlagPayloads, "enabledFeatureFlagPayloads", "analytics.enabledFeatureFlagPayloads"},
    {StorageKey::groups, "groups", "analytics.groups"},
    {StorageKey::registerProperties, "registerProperties", "analytics.registerProperties"},
    {StorageKey::optOut, "optOut", "analytics.optOut"},
};

const KeyInfo& info(StorageKey key) { return kKeys[int(key)]; }

// Array or map at the top level, else none with the reason.
std::optional<QJsonValue> parseTopLevel(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // The error text carries the byte offset reported by the parser.
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString() + QStringLiteral(" at offset ") + QString::number(parseError.offset);
        return std::nullopt;
    }
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    *error = QStringLiteral("the top level is neither an array nor a map");
    return std::nullopt;
}

} // namespace

QString storageKeyRawValue(StorageKey key) { return QString::fromLatin1(info(key).raw); }

QString storageKeyName(StorageKey key) { return QString::fromLatin1(info(key).name); }

// Linear match on the file name; an unknown name gives none.
std::optional<StorageKey> storageKeyFromRawValue(const QString& raw)
{
    for (const KeyInfo& entry : kKeys) {
        if (raw == QLatin1String(entry.raw))
            return entry.key;
    }
    return std::nullopt;
}

QString analyticsFolderPath(const AnalyticsConfig& config)
{
    QString base = config.dataDirectory;
    // dataDirectory "/data" gives "/data/analytics"; an empty one falls back to the writable
    // AppDataLocation.
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(base).filePath(QStringLiteral("analytics"));
}

AnalyticsStorage::AnalyticsStorage(const AnalyticsConfig& config)
    : m_folder(analyticsFolderPath(config))
{
    createDirectoryIfNeeded(m_folder);
}

QString AnalyticsStorage::url(StorageKey key) const { return QDir(m_folder).filePath(storageKeyRawValue(key)); }

std::optional<QByteArray> AnalyticsStorage::getData(StorageKey key) const
{
    FileRead file = readRegularFile(url(key), kMaxFileBytes);
    if (file.outcome == FileRead::Outcome::read)
        return std::move(file.data);
    // A missing file gives none silently; any other outcome is logged with its error and also
    // gives none.
    if (file.outcome != FileRead::Outcome::missing)
        analyticsLog(
            QStringLiteral("Error reading data from key ") + storageKeyName(key) + QStringLiteral(": ") + file.error);
    return std::nullopt;
}

void AnalyticsStorage::setData(StorageKey key, const std::optional<QByteArray>& data)
{
    const QString path = url(key);
    // Passing none deletes the key's file instead of writing.
    if (!data) {
        deleteFileIfExists(path);
        return;
    }
    QString error;
    if (!writeFileAtomically(path, *data, &error))
        analyticsLog(QStringLiteral("Failed to write data for key '") + storageKeyName(key)
            + QStringLiteral("' error: ") + error);
}

std::optional<QJsonValue> AnalyticsStorage::getJson(StorageKey key) const
{
    const std::optional<QByteArray> bytes = getData(key);
    if (!bytes)
        return std::nullopt;
    QString error;
    std::optional<QJsonValue> value = parseTopLevel(*bytes, &error);
    // Bytes that are not an array or map at the top level are logged and read as none.
    if (!value)
        analyticsLog(
            QStringLiteral("Failed to serialize key '") + storageKeyName(key) + QStringLiteral("' error: ") + error);
    return value;
}

void AnalyticsStorage::setJson(StorageKey key, const QJsonValue& value)
{
    // setJson(optOut, true) writes {"analytics.optOut":true} to the file "analytics.optOut";
    // objects and arrays are written as they are.
    const QJsonDocument document = value.isObject() ? QJsonDocument(value.toObject())
        : value.isArray()                           ? QJsonDocument(value.toArray())
                                                    : QJsonDocument(QJsonObject{{storageKeyRawValue(key), value}});
    setData(key, document.toJson(QJsonDocument::Compact));
}

std::optional<QString> AnalyticsStorage::getString(StorageKey key) const
{
    const std::optional<QJsonValue> value = getJson(key);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject map = value->toObject();
    // Every value in the object must be a string, not only the one under the key:
    // {"analytics.distinctId":"abc"} gives "abc", adding "x":1 gives none.
    for (const QJsonValue& entry : map) {
        if (!entry.isString())
            return std::nullopt;
    }
    const QJsonValue entry = map.value(storageKeyRawValue(key));
    return entry.isString() ? std::optional<QString>(entry.toString()) : std::nullopt;
}

std::optional<bool> AnalyticsStorage::getBool(StorageKey key) const
{
    const std::optional<QJsonValue> value = getJson(key);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject map = value->toObject();
    // Same rule with booleans: any non-bool value in the object gives none.
    for (const QJsonValue& entry : map) {
        if (!entry.isBool())
            return std::nullopt;
    }
    const QJsonValue entry = map.value(storageKeyRawValue(key));
    return entry.isBool() ? std::optional<bool>(entry.toBool()) : std::nullopt;
}

void AnalyticsStorage::reset()
{
    // Removes the folder path through deleteFileIfExists and recreates it so later writes still
    // have their directory.
    deleteFileIfExists(m_folder);
    createDirectoryIfNeeded(m_folder);
}
