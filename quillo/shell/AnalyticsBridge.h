#pragma once

#include "Analytics.h"

// The application's analytics calls, answered by the analytics client. The service host and the
// project key come from the application's configuration; with no key nothing is sent at all.
class AnalyticsBridge final : public Analytics {
public:
    void setup(const QString& apiKey) override;
    void capture(const QString& event, const QVariantMap& properties, const QVariantMap& userProperties,
        const QVariantMap& userPropertiesSetOnce, const QVariantMap& groups) override;
    void identify(const QString& distinctId, const QVariantMap& userProperties,
        const QVariantMap& userPropertiesSetOnce) override;
    QString distinctId() override;

private:
    bool m_enabled = false;
};
