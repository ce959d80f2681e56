#pragma once

#include "AnalyticsStorage.h"

#include <QMutex>
#include <QString>
#include <memory>

// The anonymous id and the two locks that serialise the stored ids. Where both locks are held,
// distinctLock comes first (the distinct-id lookup may create the anonymous id).
class AnalyticsSessionManager {
public:
    explicit AnalyticsSessionManager(std::shared_ptr<AnalyticsStorage> storage);

    // The stored anonymous id, or a new upper-case UUID text stored at once.
    QString getAnonymousId();
    // The stored distinct id, else the anonymous id (takes distinctLock, then anonLock).
    QString getDistinctId();

    const std::shared_ptr<AnalyticsStorage> storage;
    QMutex anonLock;
    QMutex distinctLock;
};
