#pragma once

#include "FakeShellActions.h"

#include "Analytics.h"
#include "FakePlatform.h"
#include "FocusedButtonKeys.h"
#include "OnboardingServices.h"
#include "TemporaryDefaults.h"

#include <QStringList>
#include <QVariantMap>

// What the onboarding sent to its analytics client, under a fixed distinct id.
class RecordingAnalytics final : public Analytics {
public:
    struct Call {
        QString name; // the event, or "$identify"
        QVariantMap properties;
    };
    void setup(const QString&) override {}
    void capture(const QString& event, const QVariantMap& properties, const QVariantMap&, const QVariantMap&,
        const QVariantMap&) override
    {
        calls.append({event, properties});
    }
    void identify(const QString& id, const QVariantMap& userProperties, const QVariantMap&) override
    {
        identifiedAs = id;
        calls.append({QStringLiteral("$identify"), userProperties});
    }
    QString distinctId() override { return QStringLiteral("user-1"); }

    QStringList names() const
    {
        QStringList list;
        for (const Call& call : calls)
            list << call.name;
        return list;
    }

    QList<Call> calls;
    QString identifiedAs;
};

// Fresh defaults, a fake platform and the services the pages get, with the reminder counted.
struct OnboardingFixture {
    TemporaryDefaults defaults;
    FakePlatform platform;
    RecordingAnalytics analytics;
    FakeShellActions shell;
    OnboardingServices services{platform, *defaults, analytics, &shell, nullptr, std::nullopt};
    FocusedButtonKeys buttonKeys; // as the shell has it: Return presses the focused button
};
