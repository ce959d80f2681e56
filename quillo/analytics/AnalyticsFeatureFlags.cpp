/*
 * Loads feature flags from the service on the worker thread, writes the answer into key-value
 * storage, and answers every query from that storage. A load sets the loading flag under its own
 * lock and posts a job that calls the API. The API's reply posts a second job, which parses and
 * stores the answer, announces it and then clears the flag. The stored flag and payload maps are
 * guarded by a second lock, so a merge and a read never interleave.
 */
#include "AnalyticsFeatureFlags.h"

#include "AnalyticsApi.h"
#include "AnalyticsLog.h"
#include "AnalyticsStorage.h"
#include "AnalyticsWorker.h"

#include <QJsonArray>
#include <QJsonDocument>

AnalyticsFeatureFlags::AnalyticsFeatureFlags(std::shared_ptr<AnalyticsStorage> storage,
    std::shared_ptr<AnalyticsApi> api, std::shared_ptr<AnalyticsWorker> worker)
    : m_storage(std::move(storage))
    , m_api(std::move(api))
    , m_worker(std::move(worker))
{
}

bool AnalyticsFeatureFlags::isLoading() const
{
    QMutexLocker lock(&m_isLoadingLock);
    return m_isLoadingFeatureFlags;
}

void AnalyticsFeatureFlags::loadFeatureFlags(const QString& distinctId, const QString& anonymousId,
    const QMap<QString, QString>& groups, std::function<void()> callback)
{
    {
        QMutexLocker lock(&m_isLoadingLock);
        // A second load while one is in flight returns here, and its callback is dropped.
        if (m_isLoadingFeatureFlags)
            return;
        m_isLoadingFeatureFlags = true;
    }
    // Both jobs capture this, so the object must outlive whatever the worker still has queued.
    const bool posted = m_worker->post([this, distinctId, anonymousId, groups, callback] {
        m_api->decide(distinctId, anonymousId, groups,
            [this, callback](std::optional<QJsonObject> answer, std::optional<QString>) {
            // Processed as its own job, after whatever the worker already had in hand.
            m_worker->post([this, answer, callback] { processDecideResponse(answer, callback); });
        });
    });
    // If the worker refuses the job, no reply will ever come, so the flag is cleared here;
    // otherwise every later load would be ignored.
    if (!posted) {
        QMutexLocker lock(&m_isLoadingLock);
        m_isLoadingFeatureFlags = false;
    }
}

void AnalyticsFeatureFlags::processDecideResponse(const std::optional<QJsonObject>& answer,
    const std::function<void()>& callback)
{
    const QJsonValue flags = answer ? answer->value(QLatin1String("featureFlags")) : QJsonValue();
    const QJsonValue payloads = answer ? answer->value(QLatin1String("featureFlagPayloads")) : QJsonValue();
    // Both maps must be objects; a missing answer or a malformed key leaves the old cache
    // untouched, but the load still finishes.
    if (!flags.isObject() || !payloads.isObject()) {
        analyticsLog(QStringLiteral("[Analytics] Error: Decide response missing correct featureFlags format"));
    } else {
        const QJsonValue errors = answer->value(QLatin1String("errorsWhileComputingFlags"));
        // Only a literal true for errorsWhileComputingFlags merges; anything else replaces the old
        // maps outright.
        storeFlags(flags.toObject(), payloads.toObject(), errors.isBool() && errors.toBool());
    }
    finishLoading(callback);
}

void AnalyticsFeatureFlags::storeFlags(const QJsonObject& flags, const QJsonObject& payloads, bool merge)
{
    QMutexLocker lock(&m_featureFlagsLock);
    QJsonObject storedFlags = flags;
    QJsonObject storedPayloads = payloads;
    // Cached {a:true, b:false} merged with new {b:true} gives {a:true, b:true}; without merging,
    // the result would be {b:true}.
    if (merge) {
        // The service failed to compute some flags this time: those keep their previous values.
        storedFlags = cachedObject(StorageKey::enabledFeatureFlags).value_or(QJsonObject());
        storedPayloads = cachedObject(StorageKey::enabledFeatureFlagPayloads).value_or(QJsonObject());
        for (auto it = flags.begin(); it != flags.end(); ++it)
            storedFlags.insert(it.key(), it.value());
        for (auto it = payloads.begin(); it != payloads.end(); ++it)
            storedPayloads.insert(it.key(), it.value());
    }
    m_storage->setJson(StorageKey::enabledFeatureFlags, storedFlags);
    m_storage->setJson(StorageKey::enabledFeatureFlagPayloads, storedPayloads);
}

void AnalyticsFeatureFlags::finishLoading(const std::function<void()>& callback)
{
    // The announcer runs while the loading flag is still set, so a load started from it is
    // refused; one started from the callback, after the flag clears, goes ahead.
    if (m_announce)
        m_announce();
    {
        QMutexLocker lock(&m_isLoadingLock);
        m_isLoadingFeatureFlags = false;
    }
    if (callback)
        callback();
}

std::optional<QJsonObject> AnalyticsFeatureFlags::cachedObject(StorageKey key) const
{
    const std::optional<QJsonValue> value = m_storage->getJson(key);
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

std::optional<QJsonObject> AnalyticsFeatureFlags::getFeatureFlags() const
{
    QMutexLocker lock(&m_featureFlagsLock);
    return cachedObject(StorageKey::enabledFeatureFlags);
}

std::optional<QJsonValue> AnalyticsFeatureFlags::getFeatureFlag(const QString& key) const
{
    const std::optional<QJsonObject> flags = getFeatureFlags();
    if (!flags || !flags->contains(key))
        return std::nullopt;
    return flags->value(key);
}

bool AnalyticsFeatureFlags::isFeatureEnabled(const QString& key) const
{
    const std::optional<QJsonValue> value = getFeatureFlag(key);
    if (!value)
        return false;
    // A present flag that is not a boolean, such as a variant string, counts as enabled; the
    // result is false only for an absent flag or a literal false.
    return value->isBool() ? value->toBool() : true;
}

std::optional<QJsonValue> AnalyticsFeatureFlags::getFeatureFlagPayload(const QString& key) const
{
    std::optional<QJsonObject> payloads;
    {
        QMutexLocker lock(&m_featureFlagsLock);
        payloads = cachedObject(StorageKey::enabledFeatureFlagPayloads);
    }
    if (!payloads || !payloads->contains(key))
        return std::nullopt;
    const QJsonValue payload = payloads->value(key);
    if (!payload.isString())
        return payload;
    // Payloads travel as JSON-encoded text.
    QJsonParseError error;
    // Wrapping the text in brackets gives the parser an array, so a bare number, string or object
    // is read the same way: text 42 becomes [42] and yields 42, while "1,2" gives two elements and
    // is refused.
    const QJsonDocument document = QJsonDocument::fromJson('[' + payload.toString().toUtf8() + ']', &error);
    if (error.error == QJsonParseError::NoError && document.array().size() == 1)
        return document.array().first();
    analyticsLog(
        QStringLiteral("Error parsing the object %1: %2")
            .arg(payload.toString(),
                error.error == QJsonParseError::NoError ? QStringLiteral("not one JSON value") : error.errorString()));
    // Text that is not exactly one JSON value is returned as the raw string.
    return payload;
}
