#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace analytics {

// Property maps arrive as QVariantMap (which may hold a QUrl or a QDateTime) and leave as JSON.

// True for a string, a Bool, a number, null, or an array / string-keyed map made only of those.
bool isJSONSerializable(const QVariant& value);
// The JSON form of a value for which isJSONSerializable() is true.
QJsonValue toJsonValue(const QVariant& value);
// Empty input gives none. Top-level URLs become their absolute text and points in time their
// ISO 8601 text; any other value that JSON cannot hold is dropped (logged by key).
std::optional<QJsonObject> sanitizeProperties(const QVariantMap& properties);

} // namespace analytics
