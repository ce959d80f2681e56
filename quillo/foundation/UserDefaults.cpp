#include "UserDefaults.h"
#include "Logging.h"
#include "SafeFile.h"
#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QLockFile>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>


namespace {

UserDefaults* g_standard = nullptr;
std::atomic<quint64> g_revisions{0};

constexpr auto kDateTag = "$date";
constexpr auto kDataTag = "$data";
constexpr int kCoalesceMs = 50; // writes within this time go to disk together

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

// Takes group and other access away; the owner's own bits stay as they are (a folder the user
// made read-only stays so, and is reported as such).
void makePrivate(const QString& path)
{
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions now = QFile::permissions(path);
    if (now & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))
        QFile::setPermissions(path, now & owner);
}

// A few of the keys, for the log: a garbage file has thousands of "keys" of any length.
QString someKeys(const QStringList& keys)
{
    QStringList shown;
    for (const QString& key : keys.mid(0, 3))
        shown << (key.size() > 40 ? key.left(40) + QStringLiteral("…") : key);
    QString text = shown.join(QStringLiteral(", "));
    if (keys.size() > 3)
        text += QStringLiteral(" and %1 more").arg(keys.size() - 3);
    return text;
}

// A key as the INI reader takes it back: every key goes in [General], a '/' as '\'.
void appendIniKey(const QString& key, QByteArray& out)
{
    for (const QChar qch : key) {
        const char16_t ch = qch.unicode();
        if (ch == u'/') {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_'
            || ch == u'-' || ch == u'.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%' + QByteArray::number(ch, 16).toUpper().rightJustified(2, '0');
        } else {
            out += "%U" + QByteArray::number(ch, 16).toUpper().rightJustified(4, '0');
        }
    }
}

// A text value as the INI reader takes it back: escapes for quotes, backslashes and control
// characters, UTF-8 for the rest, quotes around it where the reader would split or trim it.
void appendIniString(const QString& text, QByteArray& out)
{
    const qsizetype start = out.size();
    if (text.startsWith(u'@'))
        out += '@'; // the reader takes "@..." for a typed value
    bool quote = false;
    bool escapeHexDigit = false; // after a \x or \0 escape the reader takes hex digits as part of it
    const auto isHex = [](char16_t ch) {
        return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
    };
    qsizetype plainFrom = -1; // a run of characters taken as they are, encoded at once
    const auto endPlain = [&](qsizetype at) {
        if (plainFrom >= 0)
            out += QStringView(text).mid(plainFrom, at - plainFrom).toUtf8();
        plainFrom = -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            quote = true;
        if (escapeHexDigit && isHex(ch)) {
            endPlain(i);
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeHexDigit = false;
        const char* escape = ch == u'\0' ? "\\0"
            : ch == u'\a'                ? "\\a"
            : ch == u'\b'                ? "\\b"
            : ch == u'\f'                ? "\\f"
            : ch == u'\n'                ? "\\n"
            : ch == u'\r'                ? "\\r"
            : ch == u'\t'                ? "\\t"
            : ch == u'\v'                ? "\\v"
            : ch == u'"'                 ? "\\\""
            : ch == u'\\'                ? "\\\\"
                                         : nullptr;
        if (escape) {
            endPlain(i);
            out += escape;
            escapeHexDigit = ch == u'\0';
        } else if (ch <= 0x1F) {
            endPlain(i);
            out += "\\x" + QByteArray::number(ch, 16);
            escapeHexDigit = true;
        } else if (plainFrom < 0) {
            plainFrom = i;
        }
    }
    endPlain(text.size());
    if (quote || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// The settings file in the INI form QSettings reads (and wrote before): made here so that the
// bytes meant are known and can be checked on disk. A key "a/b" is "b" in section [a].
QByteArray iniText(const QMap<QString, QString>& values)
{
    QMap<QString, QList<std::pair<QString, QString>>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash <= 0) // a leading slash is dropped by the reader: such a key stays in [General]
            sections[QString()].append({it.key(), it.value()});
        else
            sections[it.key().left(slash)].append({it.key().mid(slash + 1), it.value()});
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        if (section.key().isEmpty())
            out += "General";
        else if (section.key().compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
            out += '%' + section.key().toLatin1();
        else
            appendIniKey(section.key(), out);
        out += "]\n";
        for (const auto& [key, text] : section.value()) {
            appendIniKey(key, out);
            out += '=';
            appendIniString(text, out);
            out += '\n';
        }
    }
    return out;
}

// What the settings file holds now, key by key; nothing when it is gone or cannot be read whole.
std::optional<QMap<QString, QString>> readIni(const QString& path)
{
    QMap<QString, QString> values;
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QSettings settings(path, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        values.insert(key, value.toString());
    }
    return values;
}

} // namespace

// A value's text made once, by whichever thread needs it first.
class UserDefaults::LaterText {
public:
    explicit LaterText(std::function<QString()> make)
        : m_make(std::move(make))
    {
    }
    const QString& text()
    {
        std::call_once(m_once, [this] {
            m_text = m_make();
            m_make = nullptr;
        });
        return m_text;
    }

private:
    std::once_flag m_once;
    std::function<QString()> m_make;
    QString m_text;
};

// What one write to disk carries: the settings as this object has them (they are few once the long
// lists have their own files), which of them changed, and the own files that changed.
struct UserDefaults::Flush {
    quint64 generation = 0;
    bool writeIni = false;
    // The file is written with these values only (mending a damaged one); otherwise the changed
    // keys go onto what the file holds now, so that another writer's changes stay.
    bool wholeIni = false;
    QSet<QString> iniChanged;
    QList<std::pair<QString, QString>> ini;
    // Own-file keys an older version kept in the settings file: they stay there until their own
    // file is written.
    QList<std::pair<QString, QString>> legacy;
    struct File {
        QString key;
        std::optional<QString> text; // nothing (and no later text): remove the file
        std::shared_ptr<LaterText> later;
    };
    QList<File> files;
};

struct UserDefaults::FlushResult {
    quint64 generation = 0;
    bool ok = true;
    QStringList failedFiles;
    QSet<QString> failedIni; // changed keys not written
    bool failedWholeIni = false;
    QStringList movedLegacy; // legacy keys whose own file now holds them
    QString error;
};

// One thread that writes flushes in the order they come.
class UserDefaults::Writer {
public:
    Writer(QString iniPath, std::function<QString(const QString&)> ownFilePath, std::function<void()> wake)
        : m_iniPath(std::move(iniPath))
        , m_ownFilePath(std::move(ownFilePath))
        , m_wake(std::move(wake))
        , m_thread([this] { run(); })
    {
    }

    ~Writer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        m_thread.join();
    }

    void post(Flush flush)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(flush));
        }
        m_work.notify_all();
    }

    void waitFor(quint64 generation)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_finished >= generation; });
    }

    QList<FlushResult> takeResults()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_results, {});
    }

private:
    void run()
    {
        for (;;) {
            Flush flush;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                flush = std::move(m_queue.front());
                m_queue.pop_front();
            }
            FlushResult result = write(flush);
            {
                std::lock_guard lock(m_mutex);
                m_finished = flush.generation;
                m_results.append(std::move(result));
            }
            m_done.notify_all();
            m_wake();
        }
    }

    FlushResult write(const Flush& flush)
    {
        FlushResult result;
        result.generation = flush.generation;
        QSet<QString> failed;
        for (const Flush::File& file : flush.files) {
            const QString& key = file.key;
            const QString path = m_ownFilePath(key);
            QString error;
            const bool ok = file.later ? SafeFile::replace(path, file.later->text().toUtf8(), &error)
                : file.text            ? SafeFile::replace(path, file.text->toUtf8(), &error)
                                       : (QFile::remove(path) || !QFile::exists(path));
            if (!ok) {
                failed.insert(key);
                result.failedFiles << key;
                result.error = QStringLiteral("%1: %2").arg(path,
                    error.isEmpty() ? QStringLiteral("not removed") : error);
            }
        }
        if (flush.writeIni) {
            QString error;
            if (!writeIni(flush, failed, &result.movedLegacy, &error)) {
                result.movedLegacy.clear();
                result.failedIni = flush.iniChanged;
                result.failedWholeIni = flush.wholeIni;
                result.error = QStringLiteral("%1: %2").arg(m_iniPath, error);
                result.ok = false;
            }
        }
        result.ok = result.ok && failed.isEmpty();
        return result;
    }

    bool writeIni(const Flush& flush, const QSet<QString>& failedFiles, QStringList* movedLegacy, QString* error)
    {
        // The lock QSettings takes too: another Quillo on this folder writes before or after,
        // never between the read and the write below.
        QLockFile lock(m_iniPath + QStringLiteral(".lock"));
        if (!lock.tryLock(10000)) {
            *error = lock.error() == QLockFile::LockFailedError ? QStringLiteral("locked by another process")
                                                                : QStringLiteral("its lock cannot be made");
            return false;
        }
        QMap<QString, QString> values;
        for (const auto& [key, text] : flush.ini)
            values.insert(key, text);
        std::optional<QMap<QString, QString>> onDisk = flush.wholeIni ? std::nullopt : readIni(m_iniPath);
        if (onDisk) {
            // Keys this object did not change keep what the file holds, another writer's changes
            // included.
            for (const QString& key : flush.iniChanged) {
                if (const auto it = values.constFind(key); it != values.cend())
                    onDisk->insert(key, *it);
                else
                    onDisk->remove(key);
            }
            values = std::move(*onDisk);
        }
        for (const auto& [key, text] : flush.legacy) {
            if (failedFiles.contains(key)) {
                values.insert(key, text);
            } else {
                values.remove(key);
                *movedLegacy << key;
            }
        }
        return SafeFile::replace(m_iniPath, iniText(values), error);
    }

    const QString m_iniPath;
    const std::function<QString(const QString&)> m_ownFilePath;
    const std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Flush> m_queue;
    QList<FlushResult> m_results;
    quint64 m_finished = 0;
    bool m_stop = false;
    std::thread m_thread; // last: started once everything above exists
};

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
    , m_path(QFileInfo(filePath).absoluteFilePath())
    , m_openRevision(++g_revisions)
{
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    makePrivate(info.absolutePath());
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kCoalesceMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flushNow(); });
    m_writer = std::make_unique<Writer>(
        m_path, [this](const QString& key) { return ownFilePath(key); },
        [this] { QMetaObject::invokeMethod(this, &UserDefaults::takeResults, Qt::QueuedConnection); });
    load();
    // What writes cut short by a crash left beside the settings and the lists (ours only).
    QStringList written{m_path, ownFilePath(SettingsKeys::userPrompts), ownFilePath(SettingsKeys::vocabularyWords)};
    for (const QString& name :
        info.absoluteDir().entryList({info.completeBaseName() + QStringLiteral(".*.json")}, QDir::Files | QDir::System))
        written << info.absoluteDir().filePath(name);
    written.removeDuplicates();
    for (const QString& file : std::as_const(written)) {
        for (const QString& leftover : SafeFile::removeLeftovers(file))
            qCInfo(lcDefaults).noquote() << QStringLiteral("Removed %1, left by an interrupted write").arg(leftover);
    }
    // Unwritable is told once, here; a write that fails later is told by writeFailed. A file its
    // owner made read-only is never replaced, so its changes are not kept either.
    const QFileInfo folder(info.absolutePath());
    m_foundUnwritable = !folder.isDir() || !folder.isWritable() || SafeFile::isReadOnly(m_path);
    if (m_foundUnwritable)
        qCWarning(lcDefaults).noquote()
            << QStringLiteral("Settings file %1 cannot be written; changes will not be kept").arg(m_path);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UserDefaults::sync);
}

QString UserDefaults::keepCopy(const QString& path)
{
    // An earlier copy is never replaced.
    QString copy = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".unreadable-") + QString::number(n);
    if (!QFile::copy(path, copy))
        return {};
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copy;
}

void UserDefaults::load()
{
    QStringList damage;
    bool accessError = false;
    {
        QSettings settings(m_path, QSettings::IniFormat);
        // QSettings parses the file on its first read and tells nothing before.
        const QStringList keys = settings.allKeys();
        if (settings.status() == QSettings::FormatError)
            damage << QStringLiteral("format error");
        accessError = settings.status() == QSettings::AccessError;
        QFile file(m_path);
        // QSettings reads past a NUL byte and the next write would lose what it hid.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains('\0'))
            damage << QStringLiteral("NUL bytes");
        QStringList unreadable;
        QStringList wrongType;
        for (const QString& key : keys) {
            if (key.isEmpty())
                continue;
            const QString raw = settings.value(key).toString();
            // A long list is judged by its own store, which keeps an unreadable one as a backup
            // before it writes a new list.
            if (SettingsKeys::keptInOwnFile(key)) {
                m_values.insert(key, raw);
                continue;
            }
            bool ok = false;
            const QVariant decoded = decode(raw, &ok);
            if (!ok)
                unreadable << key;
            else if (!SettingsKeys::acceptsValue(key, decoded))
                wrongType << key;
            else
                m_values.insert(key, raw);
        }
        if (!unreadable.isEmpty())
            damage << QStringLiteral("values cut short or unreadable: ") + someKeys(unreadable);
        if (!wrongType.isEmpty())
            damage << QStringLiteral("values of the wrong type: ") + someKeys(wrongType);
    }
    if (accessError || !damage.isEmpty()) {
        m_foundUnreadable = true;
        m_unreadableCopy = keepCopy(m_path);
        qCWarning(lcDefaults).noquote() << QStringLiteral("Settings file %1 could not be read (%2); %3")
                                               .arg(m_path,
                                                   accessError ? QStringLiteral("access error")
                                                               : damage.join(QStringLiteral("; ")),
                                                   m_unreadableCopy.isEmpty()
                                                       ? QStringLiteral("no copy of it could be kept")
                                                       : QStringLiteral("a copy was kept as ") + m_unreadableCopy);
        // Written anew with what could be read (the copy holds the rest), so that the next start
        // finds a sound file. Without a copy nothing is rewritten before the user changes something.
        if (!accessError && !m_unreadableCopy.isEmpty()) {
            qCWarning(lcDefaults) << "Kept the" << m_values.size() << "readable settings";
            m_iniWhole = true;
            flushSoon();
        }
    }
    // Long lists an older version kept in the settings file move to their own files.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (SettingsKeys::keptInOwnFile(it.key())) {
            m_legacy.insert(it.key());
            markDirty(it.key());
        }
    }
    loadOwnFiles();
}

void UserDefaults::loadOwnFiles()
{
    const QFileInfo info(m_path);
    const QString prefix = info.completeBaseName() + QLatin1Char('.');
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList({prefix + QStringLiteral("*.json")}, QDir::Files);
    for (const QString& name : names) {
        const QString key = name.mid(prefix.size()).chopped(5);
        if (!SettingsKeys::keptInOwnFile(key) || m_values.contains(key)) // the settings file's copy is newer
            continue;
        // As in the settings file, the list's own store judges what it holds.
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            m_values.insert(key, QString::fromUtf8(file.readAll()));
        else
            qCWarning(lcDefaults).noquote()
                << QStringLiteral("Settings file %1 could not be read").arg(file.fileName());
    }
}

UserDefaults::~UserDefaults()
{
    sync();
    m_writer.reset();
    if (g_standard == this)
        g_standard = nullptr;
}

bool UserDefaults::contains(const QString& key) const { return m_values.contains(key) || m_later.contains(key); }

void UserDefaults::settle(const QString& key) const
{
    const auto later = m_later.constFind(key);
    if (later == m_later.cend())
        return;
    m_values.insert(key, (*later)->text());
    m_later.erase(later);
}

quint64 UserDefaults::revision(const QString& key) const { return m_revisions.value(key, m_openRevision); }

void UserDefaults::changedRevision(const QString& key) { m_revisions.insert(key, ++g_revisions); }

QString UserDefaults::rawValue(const QString& key) const
{
    settle(key);
    return m_values.value(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    settle(key);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return {};
    bool ok = false;
    const QVariant decoded = decode(*it, &ok);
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
    if (v.typeId() == QMetaType::Double) {
        // Beyond the integer range a cast is undefined (it gives INT64_MIN here): saturate, so a
        // huge stored counter stays huge and the callers' saturating adds keep it there.
        const double number = v.toDouble();
        if (std::isnan(number))
            return std::nullopt;
        if (number >= 9223372036854775808.0)
            return std::numeric_limits<qlonglong>::max();
        if (number <= -9223372036854775808.0)
            return std::numeric_limits<qlonglong>::min();
        return qlonglong(number);
    }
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
    settle(key);
    // The same value again (the start-up stores its shortcuts and permission state each time)
    // leaves the files alone.
    auto it = m_values.find(key);
    if (it == m_values.end() || *it != encoded) {
        m_values.insert(key, encoded);
        changedRevision(key);
        markDirty(key);
    }
    emit changed(key);
}

void UserDefaults::setEncodedLater(const QString& key, std::function<QString()> encode)
{
    if (!SettingsKeys::keptInOwnFile(key)) { // the settings file is written whole: its texts are made now
        setValue(key, decode(encode()));
        return;
    }
    m_values.remove(key);
    m_later.insert(key, std::make_shared<LaterText>(std::move(encode)));
    changedRevision(key);
    markDirty(key);
    emit changed(key);
}

void UserDefaults::remove(const QString& key)
{
    const bool wasLater = m_later.remove(key);
    if (!m_values.remove(key) && !wasLater)
        return;
    changedRevision(key);
    if (m_legacy.remove(key))
        m_iniChanged.insert(key);
    markDirty(key);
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

QString UserDefaults::filePath() const { return m_path; }

QString UserDefaults::ownFilePath(const QString& key) const
{
    const QFileInfo info(m_path);
    return info.absoluteDir().filePath(info.completeBaseName() + QLatin1Char('.') + key + QStringLiteral(".json"));
}

void UserDefaults::markDirty(const QString& key)
{
    if (SettingsKeys::keptInOwnFile(key))
        m_dirtyFiles.insert(key);
    else
        m_iniChanged.insert(key);
    flushSoon();
}

void UserDefaults::flushSoon()
{
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

quint64 UserDefaults::flushNow()
{
    m_flushTimer.stop();
    if (!iniDirty() && m_dirtyFiles.isEmpty())
        return m_posted;
    Flush flush;
    flush.generation = ++m_posted;
    // Copies of the texts share their data: handing them over costs no copy of a long list.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (!SettingsKeys::keptInOwnFile(it.key()))
            flush.ini.append({it.key(), it.value()});
        else if (m_legacy.contains(it.key()))
            flush.legacy.append({it.key(), it.value()});
    }
    for (const QString& key : std::as_const(m_dirtyFiles)) {
        const auto it = m_values.constFind(key);
        flush.files.append(
            {key, it == m_values.cend() ? std::nullopt : std::optional<QString>(*it), m_later.value(key)});
    }
    flush.writeIni = iniDirty() || !flush.legacy.isEmpty();
    flush.wholeIni = m_iniWhole;
    flush.iniChanged = std::exchange(m_iniChanged, {});
    m_iniWhole = false;
    m_dirtyFiles.clear();
    m_writer->post(std::move(flush));
    return m_posted;
}

void UserDefaults::takeResults()
{
    if (!m_writer)
        return;
    const QList<FlushResult> results = m_writer->takeResults();
    for (const FlushResult& result : results) {
        m_finished = result.generation;
        for (const QString& key : result.movedLegacy)
            m_legacy.remove(key);
        if (!result.ok) {
            // Kept in memory; the next write tries all of it again.
            for (const QString& key : result.failedFiles)
                m_dirtyFiles.insert(key);
            m_iniChanged.unite(result.failedIni);
            m_iniWhole = m_iniWhole || result.failedWholeIni;
        }
        const bool toldBefore = m_lastWriteFailed;
        m_lastWriteFailed = !result.ok;
        for (Waiter& waiter : m_waiters) {
            if (waiter.generation <= result.generation && !waiter.ok)
                waiter.ok = result.ok; // the flush that carried the waiter's changes
        }
        if (!result.ok && !toldBefore) { // told once until a write succeeds again
            qCWarning(lcDefaults).noquote() << QStringLiteral("Settings could not be written (%1)").arg(result.error);
            emit writeFailed();
        }
        if (result.ok && toldBefore)
            qCInfo(lcDefaults) << "Settings are written again";
    }
    // Waiters run after the state above is settled: one may write again.
    QList<Waiter> due;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (it->generation <= m_finished) {
            due.append(std::move(*it));
            it = m_waiters.erase(it);
        } else {
            ++it;
        }
    }
    for (const Waiter& waiter : due) {
        if (waiter.context)
            waiter.done(waiter.ok.value_or(false));
    }
}

bool UserDefaults::sync()
{
    const quint64 generation = flushNow();
    m_writer->waitFor(generation);
    takeResults();
    return !m_lastWriteFailed;
}

void UserDefaults::whenWritten(QObject* context, std::function<void(bool ok)> done)
{
    const quint64 generation = flushNow();
    if (generation <= m_finished) {
        // Nothing pending: what was last written stands.
        const bool ok = !m_lastWriteFailed;
        QMetaObject::invokeMethod(
            context, [done = std::move(done), ok] { done(ok); }, Qt::QueuedConnection);
        return;
    }
    m_waiters.append({generation, context, std::move(done), std::nullopt});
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
