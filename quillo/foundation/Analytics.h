#pragma once

#include <QString>
#include <QVariantMap>

// What the application asks of its analytics client. The process-wide instance is installed at
// start-up; until then (and in tests that do not care) events go nowhere.
class Analytics {
public:
    virtual ~Analytics() = default;
    virtual void setup(const QString& apiKey) = 0;
    virtual void capture(const QString& event, const QVariantMap& properties = {},
        const QVariantMap& userProperties = {}, const QVariantMap& userPropertiesSetOnce = {},
        const QVariantMap& groups = {}) = 0;
    virtual void identify(const QString& distinctId, const QVariantMap& userProperties = {},
        const QVariantMap& userPropertiesSetOnce = {}) = 0;
    // The id events are sent under; empty while nothing is sent (no key configured).
    virtual QString distinctId() { return {}; }

    static Analytics& shared();
    static void setShared(Analytics* analytics);
};
