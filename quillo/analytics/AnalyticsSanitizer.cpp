/*
 * Turns QVariant property maps into JSON objects. isJSONSerializable checks a value recursively,
 * toJsonValue converts it, rebuilding lists and maps element by element, and sanitizeProperties
 * applies both to each top-level entry, turning top-level URLs and date-times into text and
 * dropping anything else. A URL or date-time nested in a list or map fails the check, so its whole
 * entry goes: {"links": [url]} is logged and left out, while {"link": url} becomes its encoded
 * text.
 */
#include "AnalyticsSanitizer.h"

#include "AnalyticsDates.h"
#include "AnalyticsLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUrl>
#include <algorithm>

namespace analytics {

namespace {

// Integer, floating and character types all pass as numbers and are left to
// QJsonValue::fromVariant.
bool isNumber(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isJSONSerializable(const QVariant& value)
{
    const int type = value.typeId();
    // An invalid variant and nullptr are accepted and come out as JSON null.
    if (!value.isValid() || type == QMetaType::Nullptr)
        return true;
    if (type == QMetaType::QString || type == QMetaType::Bool || isNumber(type))
        return true;
    switch (type) {
    case QMetaType::QStringList:
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        return true;
    // Containers pass only if every element passes; an empty one passes.
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.begin(), list.end(), [](const QVariant& item) { return isJSONSerializable(item); });
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.begin(), map.end(), [](const QVariant& item) { return isJSONSerializable(item); });
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        return std::all_of(hash.begin(), hash.end(), [](const QVariant& item) { return isJSONSerializable(item); });
    }
    default:
        return false;
    }
}

QJsonValue toJsonValue(const QVariant& value)
{
    // Containers are rebuilt here so nested elements go through this same function; all else goes
    // to fromVariant.
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(toJsonValue(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJsonValue(it.value()));
        return object;
    }
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            object.insert(it.key(), toJsonValue(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

std::optional<QJsonObject> sanitizeProperties(const QVariantMap& properties)
{
    // Empty input gives none, but a non-empty map whose every value is dropped gives an empty
    // object, not none.
    if (properties.isEmpty())
        return std::nullopt;
    QJsonObject result;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QVariant& value = it.value();
        if (isJSONSerializable(value)) {
            result.insert(it.key(), toJsonValue(value));
        } else if (value.typeId() == QMetaType::QUrl) {
            result.insert(it.key(), value.toUrl().toString(QUrl::FullyEncoded));
        } else if (value.typeId() == QMetaType::QDateTime) {
            result.insert(it.key(), formatIso8601(value.toDateTime()));
        } else {
            analyticsLog(
                QStringLiteral("property: ") + it.key() + QStringLiteral(" isn't serializable, dropping the item"));
        }
    }
    return result;
}

} // namespace analytics
