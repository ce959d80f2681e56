#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// One analytics event. Its dictionary form (toJSON) is both the stored form of a queued event
// and the form uploaded inside a batch.
class AnalyticsEvent {
public:
    AnalyticsEvent(QString name, QString distinct, QJsonObject props, QDateTime time, QUuid id);

    QString event;
    QString distinctId;
    QJsonObject properties;
    QDateTime timestamp;
    QUuid uuid;

    // {"event", "distinct_id", "properties", "timestamp", "uuid"}
    QJsonObject toJSON() const;
    // Also reads records of earlier client versions: a top-level "$set", the distinct id only
    // inside the properties, "message_id" in place of "uuid". None without a string event name
    // or distinct id.
    static std::optional<AnalyticsEvent> fromJSON(const QJsonObject& record);
};

namespace analytics {
// Canonical text of an event or identity UUID: 36 upper-case hexadecimal characters with hyphens.
QString uuidText(const QUuid& uuid);
} // namespace analytics
