/*
 * Hands out the ids kept in storage: the anonymous id is made and saved on first request, and the
 * distinct id falls back to it; each lookup holds its lock across read and write, so concurrent
 * first callers get one id.
 */
#include "AnalyticsSessionManager.h"

#include "AnalyticsEvent.h"

#include <QUuid>

using namespace analytics;

AnalyticsSessionManager::AnalyticsSessionManager(std::shared_ptr<AnalyticsStorage> store)
    : storage(std::move(store))
{
}

QString AnalyticsSessionManager::getAnonymousId()
{
    QMutexLocker lock(&anonLock);
    if (std::optional<QString> stored = storage->getString(StorageKey::anonymousId))
        return *stored;
    const QString id = uuidText(QUuid::createUuid());
    storage->setJson(StorageKey::anonymousId, id);
    return id;
}

QString AnalyticsSessionManager::getDistinctId()
{
    QMutexLocker lock(&distinctLock);
    if (std::optional<QString> stored = storage->getString(StorageKey::distinctId))
        return *stored;
    return getAnonymousId();
}
