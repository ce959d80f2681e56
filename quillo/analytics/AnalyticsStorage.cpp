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

constexpr StorageKey kJsonKeys[] = {StorageKey::distinctId, StorageKey::anonymousId, StorageKey::enabledFeatureFlags,
    StorageKey::enabledFeatureFlagPayloads, StorageKey::groups, StorageKey::registerProperties, StorageKey::optOut};

const KeyInfo& info(StorageKey key) { return kKeys[int(key)]; }

// Array or map at the top level, else none with the reason.
std::optional<QJsonValue> parseTopLevel(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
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
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(base).filePath(QStringLiteral("analytics"));
}

AnalyticsStorage::AnalyticsStorage(const AnalyticsConfig& config, Executor diskExecutor)
    : m_folder(analyticsFolderPath(config))
    , m_diskExecutor(std::move(diskExecutor))
{
    // Created at once (not through the executor) so that the queue folder can be made inside it.
    createDirectoryIfNeeded(m_folder);
}

QString AnalyticsStorage::url(StorageKey key) const { return QDir(m_folder).filePath(storageKeyRawValue(key)); }

std::optional<QByteArray> AnalyticsStorage::getData(StorageKey key) const
{
    QFile file(url(key));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        analyticsLog(QStringLiteral("Error reading data from key ") + storageKeyName(key) + QStringLiteral(": ")
            + file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

void AnalyticsStorage::setData(StorageKey key, const std::optional<QByteArray>& data)
{
    {
        QMutexLocker lock(&m_cacheLock);
        QString ignored;
        m_cache.insert(key, data ? parseTopLevel(*data, &ignored) : std::nullopt);
    }
    writeFile(key, data);
}

std::optional<QJsonValue> AnalyticsStorage::readJsonFile(StorageKey key) const
{
    const std::optional<QByteArray> bytes = getData(key);
    if (!bytes)
        return std::nullopt;
    QString error;
    std::optional<QJsonValue> value = parseTopLevel(*bytes, &error);
    if (!value)
        analyticsLog(QStringLiteral("Failed to serialize key '") + storageKeyName(key) + QStringLiteral("' error: ") + error);
    return value;
}

std::optional<QJsonValue> AnalyticsStorage::getJson(StorageKey key) const
{
    {
        QMutexLocker lock(&m_cacheLock);
        const auto cached = m_cache.constFind(key);
        if (cached != m_cache.constEnd())
            return *cached;
    }
    std::optional<QJsonValue> value = readJsonFile(key);
    QMutexLocker lock(&m_cacheLock);
    // A write that raced with this first read wins: it is newer than the file we read.
    return *m_cache.insert(key, m_cache.value(key, value));
}

void AnalyticsStorage::setJson(StorageKey key, const QJsonValue& value)
{
    const QJsonDocument document = value.isObject() ? QJsonDocument(value.toObject())
        : value.isArray()                          ? QJsonDocument(value.toArray())
                                                   : QJsonDocument(QJsonObject{{storageKeyRawValue(key), value}});
    {
        QMutexLocker lock(&m_cacheLock);
        m_cache.insert(key, document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    }
    writeFile(key, document.toJson(QJsonDocument::Compact));
}

std::optional<QString> AnalyticsStorage::getString(StorageKey key) const
{
    const std::optional<QJsonValue> value = getJson(key);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject map = value->toObject();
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
    for (const QJsonValue& entry : map) {
        if (!entry.isBool())
            return std::nullopt;
    }
    const QJsonValue entry = map.value(storageKeyRawValue(key));
    return entry.isBool() ? std::optional<bool>(entry.toBool()) : std::nullopt;
}

void AnalyticsStorage::preload() const
{
    for (StorageKey key : kJsonKeys)
        getJson(key);
}

void AnalyticsStorage::reset()
{
    {
        QMutexLocker lock(&m_cacheLock);
        for (StorageKey key : kJsonKeys)
            m_cache.insert(key, std::nullopt);
    }
    runOnDisk([folder = m_folder] {
        deleteFileIfExists(folder);
        createDirectoryIfNeeded(folder);
    });
}

void AnalyticsStorage::writeFile(StorageKey key, const std::optional<QByteArray>& data)
{
    runOnDisk([path = url(key), name = storageKeyName(key), data] {
        if (!data) {
            deleteFileIfExists(path);
            return;
        }
        QString error;
        if (!writeFileAtomically(path, *data, &error))
            analyticsLog(QStringLiteral("Failed to write data for key '") + name + QStringLiteral("' error: ") + error);
    });
}

void AnalyticsStorage::runOnDisk(std::function<void()> work) const
{
    if (m_diskExecutor)
        m_diskExecutor(std::move(work));
    else
        work();
}
