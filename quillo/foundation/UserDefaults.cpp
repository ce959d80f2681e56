#include "UserDefaults.h"
#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <optional>


namespace {

UserDefaults* g_standard = nullptr;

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
    QString result(text.size() - 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    const char16_t* in = text.utf16() + 1;
    const char16_t* const end = text.utf16() + text.size() - 1; // the closing quote
    while (in < end) {
        const char16_t c = *in++;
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
        if (object.size() == 1 && object.value(kDateTag).isString())
            return QDateTime::fromString(object.value(kDateTag).toString(), Qt::ISODateWithMs);
        if (object.size() == 1 && object.value(kDataTag).isString())
            return QByteArray::fromBase64(object.value(kDataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    default:
        return {};
    }
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    if (!g_standard) {
        static UserDefaults defaults(standardPath());
        g_standard = &defaults;
    }
    return *g_standard;
}

void UserDefaults::setStandard(UserDefaults* defaults) { g_standard = defaults; }

QString UserDefaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Quillo/Quillo.conf");
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent)
{
    const QFileInfo info(filePath);
    QDir().mkpath(info.absolutePath());
    QFile::setPermissions(info.absolutePath(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    // QSettings parses the file on its first read and tells nothing before: read it now, so that
    // a damaged file is found before anything writes over it.
    (void)m_settings->allKeys();
    if (m_settings->status() != QSettings::NoError)
        recoverUnreadableFile();
}

void UserDefaults::recoverUnreadableFile()
{
    const QString path = m_settings->fileName();
    const bool formatError = m_settings->status() == QSettings::FormatError;
    m_foundUnreadable = true;
    // Keep the file as it is before anything overwrites it; an earlier copy is never replaced.
    QString copy = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".unreadable-") + QString::number(n);
    if (QFile::copy(path, copy)) {
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_unreadableCopy = copy;
    }
    qCWarning(lcDefaults).noquote() << QStringLiteral("Settings file %1 could not be read (%2); %3")
                                           .arg(path,
                                               formatError ? QStringLiteral("format error")
                                                           : QStringLiteral("access error"),
                                               m_unreadableCopy.isEmpty()
                                                   ? QStringLiteral("no copy of it could be kept")
                                                   : QStringLiteral("a copy was kept as ") + m_unreadableCopy);
    if (!formatError || m_unreadableCopy.isEmpty())
        return;

    // Written anew with what could be read, so that the next start finds a sound file.
    QList<std::pair<QString, QString>> readable;
    const QStringList keys = m_settings->allKeys();
    for (const QString& key : keys) {
        if (key.isEmpty())
            continue;
        bool ok = false;
        const QString raw = m_settings->value(key).toString();
        decode(raw, &ok);
        if (ok)
            readable.append({key, raw});
    }
    qCWarning(lcDefaults) << "Kept the" << readable.size() << "readable of" << keys.size() << "settings";
    m_settings.reset();
    QFile::remove(path);
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    for (const auto& [key, raw] : readable)
        m_settings->setValue(key, raw);
    sync();
}

UserDefaults::~UserDefaults()
{
    if (g_standard == this)
        g_standard = nullptr;
}

bool UserDefaults::contains(const QString& key) const { return m_settings->contains(key); }

QString UserDefaults::rawValue(const QString& key) const { return m_settings->value(key).toString(); }

QVariant UserDefaults::value(const QString& key) const
{
    const QVariant raw = m_settings->value(key);
    if (!raw.isValid())
        return {};
    bool ok = false;
    const QVariant decoded = decode(raw.toString(), &ok);
    if (!ok) {
        qCWarning(lcDefaults) << "Setting" << key << "is not readable and counts as absent";
        return {};
    }
    return decoded;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::LongLong) // a number written where a flag is read: non-zero is on
        return v.toLongLong() != 0;
    return std::nullopt;
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return fallback;
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        // The leading integer, as a C scanner reads it: "12abc" is 12, "0.9" is 0, "abc" is 0.
        qsizetype end = 0;
        if (end < text.size() && (text[end] == QLatin1Char('+') || text[end] == QLatin1Char('-')))
            ++end;
        const qsizetype digitsFrom = end;
        while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128)
            ++end;
        for (qsizetype i = digitsFrom; i < end; ++i)
            if (text[i] != QLatin1Char('0'))
                return true;
        return false;
    }
    default:
        return false;
    }
}

std::optional<qlonglong> UserDefaults::intValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    if (v.typeId() == QMetaType::Double)
        return qlonglong(v.toDouble());
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return v.toDouble();
    return std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList result;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        result << item.toString();
    }
    return result;
}

std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QDateTime && v.toDateTime().isValid())
        return v.toDateTime();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    const QString encoded = encode(value);
    // The same value again (the start-up stores its shortcuts and permission state each time)
    // leaves the file alone: a write costs a flush to disk.
    if (m_settings->value(key) != QVariant(encoded)) {
        m_settings->setValue(key, encoded);
        sync();
    }
    emit changed(key);
}

void UserDefaults::remove(const QString& key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    sync();
    emit changed(key);
}

QString UserDefaults::keepBackup(const QString& backupKey, const QString& text)
{
    QString key = backupKey;
    for (int n = 2; contains(key) && stringValue(key) != text; ++n)
        key = backupKey + QLatin1Char('-') + QString::number(n);
    if (contains(key))
        return {};
    setString(key, text);
    return key;
}

QString UserDefaults::filePath() const { return m_settings->fileName(); }

void UserDefaults::sync()
{
    m_settings->sync();
    restrictPermissions();
    if (m_settings->status() == QSettings::AccessError)
        qCWarning(lcDefaults) << "Settings could not be written to" << m_settings->fileName();
}

void UserDefaults::restrictPermissions()
{
    QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString UserDefaults::encode(const QVariant& value)
{
    // Wrapped in an array because a JSON document cannot hold a bare scalar.
    const QByteArray text = QJsonDocument(QJsonArray{toJson(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QVariant UserDefaults::decode(const QString& text, bool* ok)
{
    if (std::optional<QString> string = stringLiteral(text)) {
        if (ok)
            *ok = true;
        return *string;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    const bool parsed = error.error == QJsonParseError::NoError && document.isArray() && document.array().size() == 1;
    if (ok)
        *ok = parsed;
    return parsed ? fromJson(document.array().at(0)) : QVariant();
}
