/*
 * Turns a QVariant into compact JSON text and back, so that a stored value keeps its type through
 * a text file. encode builds a QJsonValue with toJson, lets QJsonDocument print it inside a
 * one-element array and strips the brackets. decode reverses this with fromJson, but first tries
 * stringLiteral, which reads a plain JSON string without the parser. Dates and byte arrays travel
 * as one-key objects tagged kDateTag or kDataTag, and fromJson recognises exactly that shape.
 */
#include "ValueText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>

namespace ValueText {

namespace {

constexpr auto kDateTag = "$date";
constexpr auto kDataTag = "$data";

QJsonValue toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDateTime:
        // Converted to UTC before printing so the stored text does not depend on the local time
        // zone; milliseconds are kept.
        return QJsonObject{{kDateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QByteArray:
        return QJsonObject{{kDataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(toJson(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return value.toString();
    }
}

// The text of a JSON string literal (the whole of `text`, quotes included); nothing when it is
// not one. Long strings (a prompt list is megabytes) are read here in one pass: the JSON parser
// takes them through several copies and a character-by-character rebuild.
std::optional<QString> stringLiteral(QStringView text)
{
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return std::nullopt;
    // No escape writes more units than it reads (two or six in, one out), so the text minus its
    // quotes is an upper bound on the length, and the buffer is cut to size afterwards.
    QString result(text.size() - 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    const char16_t* in = text.utf16() + 1;
    const char16_t* const end = text.utf16() + text.size() - 1; // the closing quote
    while (in < end) {
        const char16_t c = *in++;
        // JSON allows no unescaped quote or control character inside a string; returning nothing
        // here, as for any bad escape, hands the text to the full parser in decode.
        if (c == u'"' || c < 0x20)
            return std::nullopt;
        if (c != u'\\') {
            *out++ = c;
            continue;
        }
        if (in == end)
            return std::nullopt; // the closing quote is escaped
        switch (*in++) {
        case u'"':
            *out++ = u'"';
            break;
        case u'\\':
            *out++ = u'\\';
            break;
        case u'/':
            *out++ = u'/';
            break;
        case u'b':
            *out++ = u'\b';
            break;
        case u'f':
            *out++ = u'\f';
            break;
        case u'n':
            *out++ = u'\n';
            break;
        case u'r':
            *out++ = u'\r';
            break;
        case u't':
            *out++ = u'\t';
            break;
        case u'u': {
            // Four hexadecimal digits of a UTF-16 code unit (a pair spells a surrogate pair).
            if (end - in < 4)
                return std::nullopt;
            char16_t unit = 0;
            for (int k = 0; k < 4; ++k) {
                const char16_t h = *in++;
                const int digit = h >= u'0' && h <= u'9' ? h - u'0'
                    : h >= u'a' && h <= u'f'             ? h - u'a' + 10
                    : h >= u'A' && h <= u'F'             ? h - u'A' + 10
                                                         : -1;
                if (digit < 0)
                    return std::nullopt;
                unit = char16_t(unit * 16 + digit);
            }
            *out++ = unit;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // Example: the six units "a\nb" (quotes included) get a buffer of four, three are written, and
    // the result is cut to three.
    result.truncate(out - reinterpret_cast<const char16_t*>(result.constData()));
    return result;
}

QVariant fromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        const double number = json.toDouble();
        // A whole number below 9e15 in magnitude comes back as qlonglong, so an int written by
        // toJson reads back as an integer. The bound lies below 2^53, where a double holds every
        // integer exactly. A double with no fraction, such as 2.0, also reads back as qlonglong 2.
        if (number == double(qlonglong(number)) && std::abs(number) < 9.0e15)
            return qlonglong(number);
        return number;
    }
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : json.toArray())
            list << fromJson(item);
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        // Only an object whose single member is a string under a tag becomes a date or bytes, so a
        // map written with just that one key and a string value also reads back as a date or byte
        // array.
        if (object.size() == 1 && object.value(kDateTag).isString())
            return QDateTime::fromString(object.value(kDateTag).toString(), Qt::ISODateWithMs);
        if (object.size() == 1 && object.value(kDataTag).isString())
            return QByteArray::fromBase64(object.value(kDataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    // Null and undefined give an invalid QVariant.
    default:
        return {};
    }
}

} // namespace

QString encode(const QVariant& value)
{
    // Wrapped in an array because a JSON document cannot hold a bare scalar.
    const QByteArray text = QJsonDocument(QJsonArray{toJson(value)}).toJson(QJsonDocument::Compact);
    // Compact output of a one-element array is "[" + value + "]", so dropping the first and last
    // byte leaves the value: true prints as "[true]" and is stored as "true".
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QVariant decode(const QString& text, bool* ok)
{
    // A bare string, the common case, skips the bracketed copy and the parser.
    if (std::optional<QString> string = stringLiteral(text)) {
        if (ok)
            *ok = true;
        return *string;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    // Requiring exactly one element rejects text holding several values, such as "1,2", and empty
    // text, which becomes "[]".
    const bool parsed = error.error == QJsonParseError::NoError && document.isArray() && document.array().size() == 1;
    if (ok)
        *ok = parsed;
    return parsed ? fromJson(document.array().at(0)) : QVariant();
}

} // namespace ValueText
