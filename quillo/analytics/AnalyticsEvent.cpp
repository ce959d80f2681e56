/*
 * Converts an event to and from its JSON record. When reading older or partial records, it fills
 * the gaps: a missing or malformed timestamp becomes the current UTC time, and a missing or
 * unreadable id becomes a new random UUID. Records without a string event name or a string
 * distinct id are rejected.
 */
#include "AnalyticsEvent.h"

#include "AnalyticsDates.h"

using namespace analytics;

AnalyticsEvent::AnalyticsEvent(QString name, QString distinct, QJsonObject props, QDateTime time, QUuid id)
    : event(std::move(name))
    , distinctId(std::move(distinct))
    , properties(std::move(props))
    , timestamp(std::move(time))
    , uuid(id)
{
}

// For example, {1b4e28ba-2fa1-11d2-883f-a0c9a2f63a8b} becomes
// 1B4E28BA-2FA1-11D2-883F-A0C9A2F63A8B.
QString analytics::uuidText(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

QJsonObject AnalyticsEvent::toJSON() const
{
    return QJsonObject{{QStringLiteral("event"), event}, {QStringLiteral("distinct_id"), distinctId},
        {QStringLiteral("properties"), properties}, {QStringLiteral("timestamp"), formatTimestamp(timestamp)},
        {QStringLiteral("uuid"), uuidText(uuid)}};
}

std::optional<AnalyticsEvent> AnalyticsEvent::fromJSON(const QJsonObject& record)
{
    if (record.isEmpty())
        return std::nullopt;
    const QJsonValue name = record.value(QLatin1String("event"));
    if (!name.isString())
        return std::nullopt;

    const QJsonValue stamp = record.value(QLatin1String("timestamp"));
    const QDateTime timestamp =
        (stamp.isString() ? parseTimestamp(stamp.toString()) : std::nullopt).value_or(QDateTime::currentDateTimeUtc());

    // A missing or non-object "properties" yields an empty map rather than a rejection.
    QJsonObject properties = record.value(QLatin1String("properties")).toObject();
    const QJsonValue set = record.value(QLatin1String("$set"));
    // A top-level "$set" object overwrites any "$set" already inside the properties.
    if (set.isObject())
        properties.insert(QStringLiteral("$set"), set);

    QString distinctId;
    // When both are strings, the top-level id wins over the one inside the properties.
    if (const QJsonValue top = record.value(QLatin1String("distinct_id")); top.isString())
        distinctId = top.toString();
    else if (const QJsonValue inner = properties.value(QLatin1String("distinct_id")); inner.isString())
        distinctId = inner.toString();
    else
        return std::nullopt;

    // Only the canonical 36-character form (either letter case) reads as the event's id.
    const auto readUuid = [](const QString& text) { return text.size() == 36 ? QUuid::fromString(text) : QUuid(); };
    QUuid uuid;
    // A string "uuid" that fails to parse does not fall back to "message_id": it reads as null and
    // is replaced below.
    if (const QJsonValue text = record.value(QLatin1String("uuid")); text.isString())
        uuid = readUuid(text.toString());
    else if (const QJsonValue legacy = record.value(QLatin1String("message_id")); legacy.isString())
        uuid = readUuid(legacy.toString());
    if (uuid.isNull())
        uuid = QUuid::createUuid();

    return AnalyticsEvent(name.toString(), distinctId, properties, timestamp, uuid);
}
