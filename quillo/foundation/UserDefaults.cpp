/*
 * Keeps every setting as its stored text in m_values, read at construction in three layers: the
 * INI settings file, then the own files of long lists beside it, then the changes a previous quit
 * could not write, which override both. Reads decode that text on demand through ValueText, and
 * each typed getter narrows the decoded QVariant, giving nullopt or a fallback on any other type.
 * Writes compare the new text with the old, take a fresh process-wide revision and tell m_saving
 * which key changed. m_saving holds references to m_path, m_values and m_later, so both sides see
 * the same maps. Keys set for later keep a producer in m_later until settle() turns it into text
 * on first read.
 */
#include "UserDefaults.h"
#include "IniFile.h"
#include "Logging.h"
#include "SettingsKeys.h"
#include "UnsavedSettings.h"
#include "ValueText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// The domain standard() returns: set by setStandard() or lazily to the function-local instance,
// and cleared by the destructor of the object it points to.
UserDefaults* g_standard = nullptr;
// Shared by every UserDefaults, so no two objects ever hand out the same revision number.
std::atomic<quint64> g_revisions{0};

} // namespace

UserDefaults& UserDefaults::standard()
{
    // If a replacement set by setStandard() has been destroyed, this falls back to the same static
    // instance, which is only constructed once.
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

// m_openRevision takes a fresh number, so keys this object never changed do not share a revision
// with another object's keys.
UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_path(QFileInfo(filePath).absoluteFilePath())
    , m_openRevision(++g_revisions)
    , m_saving(m_path, m_values, m_later)
{
    load();
}

void UserDefaults::load()
{
    // IniFile::load's values are copied in before the damage handling, so a rewrite keeps whatever
    // could be read.
    const IniFile::Loaded loaded = IniFile::load(m_path);
    for (auto it = loaded.values.cbegin(); it != loaded.values.cend(); ++it)
        m_values.insert(it.key(), it.value());
    if (loaded.damaged) {
        m_foundUnreadable = true;
        m_unreadableCopy = loaded.copy;
        // Written anew with what could be read (the copy holds the rest), so that the next start
        // finds a sound file. Without a copy nothing is rewritten before the user changes something.
        if (!loaded.accessError && !m_unreadableCopy.isEmpty()) {
            qCWarning(lcDefaults) << "Kept the" << m_values.size() << "readable settings";
            m_saving.rewriteWhole();
        }
    }
    // Long lists an older version kept in the settings file move to their own files.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (SettingsKeys::keptInOwnFile(it.key()))
            m_saving.movesToOwnFile(it.key());
    }
    // Own files are read after the settings file and skip keys it already holds, so its copy wins;
    // the unsaved changes come last and override both.
    loadOwnFiles();
    loadUnsaved();
}

void UserDefaults::loadUnsaved()
{
    const UnsavedSettings::Loaded unsaved = UnsavedSettings::load(m_path);
    m_foundUnusableUnsaved = unsaved.unusable;
    m_unusableUnsavedCopy = unsaved.keptAs;
    if (unsaved.changes.isEmpty())
        return;
    for (auto it = unsaved.changes.cbegin(); it != unsaved.changes.cend(); ++it) {
        if (*it)
            m_values.insert(it.key(), **it);
        else
            m_values.remove(it.key());
    }
    qCInfo(lcDefaults).noquote() << QStringLiteral(
        "%1 settings that the last run could not write were read from %2; writing them to %3")
                                        .arg(unsaved.changes.size())
                                        .arg(UnsavedSettings::pathOf(m_path), m_path);
    // The second argument is false when load() moved the file aside, since there is then nothing
    // left for saving to drop.
    m_saving.readUnsaved(unsaved.changes.keys(), !unsaved.unusable); // one moved aside is no longer there to drop
}

void UserDefaults::loadOwnFiles()
{
    const QFileInfo info(m_path);
    // For example, ".../Quillo.conf" gives the prefix "Quillo.", and "Quillo.abc.json" yields the
    // key "abc" after mid() and chopped(5) strip ".json".
    const QString prefix = info.completeBaseName() + QLatin1Char('.');
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList({prefix + QStringLiteral("*.json")}, QDir::Files);
    for (const QString& name : names) {
        const QString key = name.mid(prefix.size()).chopped(5);
        if (!SettingsKeys::keptInOwnFile(key) || m_values.contains(key)) // the settings file's copy is newer
            continue;
        // As in the settings file, the list's own store judges what it holds.
        QFile file(folder.filePath(name));
        // The text is stored undecoded; a file that cannot be opened is logged and skipped,
        // leaving the key absent.
        if (file.open(QIODevice::ReadOnly))
            m_values.insert(key, QString::fromUtf8(file.readAll()));
        else
            qCWarning(lcDefaults).noquote()
                << QStringLiteral("Settings file %1 could not be read").arg(file.fileName());
    }
}

UserDefaults::~UserDefaults()
{
    // Only clears the pointer when it points here, so a replaced standard domain stays in place.
    if (g_standard == this)
        g_standard = nullptr;
}

// Counts keys still held in m_later without running their producer.
bool UserDefaults::contains(const QString& key) const { return m_values.contains(key) || m_later.contains(key); }

// Runs the producer on the calling thread; the mutable maps let const readers do this, and
// afterwards the key is ordinary text.
void UserDefaults::settle(const QString& key) const
{
    const auto later = m_later.constFind(key);
    if (later == m_later.cend())
        return;
    m_values.insert(key, (*later)->text());
    m_later.erase(later);
}

// A key never set or removed in this object reports the object's opening revision.
quint64 UserDefaults::revision(const QString& key) const { return m_revisions.value(key, m_openRevision); }

void UserDefaults::changedRevision(const QString& key) { m_revisions.insert(key, ++g_revisions); }

QString UserDefaults::rawValue(const QString& key) const
{
    settle(key);
    return m_values.value(key);
}

// Text that fails to decode is logged and treated as absent: an invalid QVariant, just as for a
// missing key.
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
    // UnknownType is the invalid QVariant value() returns when the key is absent or unreadable.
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
        // Only the sign, then the run of ASCII digits, is scanned. "-007x" skips the '-', reads
        // "007" and finds a non-zero '7', so it is true; "+0" is false. No number is built, so
        // "99999999999999999999" is true without any overflow.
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
        // Lists, maps, dates and data read as off.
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
        // 9223372036854775808.0 is 2^63, the first double above the qlonglong range. For example,
        // 1e19 gives the maximum, while 3.9 and -3.9 truncate to 3 and -3.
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
    // A stored integer widens to a double.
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
        // One non-string element rejects the whole list.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        result << item.toString();
    }
    return result;
}

std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const
{
    const QVariant v = value(key);
    // A stored date that is not valid counts as absent.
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
    // An invalid QVariant removes the key instead of storing one.
    if (!value.isValid()) {
        remove(key);
        return;
    }
    const QString encoded = encode(value);
    // Settling first compares against the real current text of a key that was set for later.
    settle(key);
    // The same value again (the start-up stores its shortcuts and permission state each time)
    // leaves the files alone.
    auto it = m_values.find(key);
    if (it == m_values.end() || *it != encoded) {
        m_values.insert(key, encoded);
        changedRevision(key);
        m_saving.changed(key);
    }
    // Emitted even when the text is unchanged, while the revision and the files stay as they were.
    emit changed(key);
}

void UserDefaults::setEncodedLater(const QString& key, std::function<QString()> encode)
{
    if (!SettingsKeys::keptInOwnFile(key)) { // the settings file is written whole: its texts are made now
        // Only own-file keys may wait; for the rest the producer runs now and its text goes
        // through decode() and setValue().
        setValue(key, decode(encode()));
        return;
    }
    // The old text is removed so reads go through m_later; revision and signal change even if the
    // text would be the same.
    m_values.remove(key);
    m_later.insert(key, std::make_shared<LaterText>(std::move(encode)));
    changedRevision(key);
    m_saving.changed(key);
    emit changed(key);
}

void UserDefaults::remove(const QString& key)
{
    const bool wasLater = m_later.remove(key);
    // A key held in neither map changes nothing: no revision, no save and no signal.
    if (!m_values.remove(key) && !wasLater)
        return;
    changedRevision(key);
    m_saving.removed(key);
    emit changed(key);
}

QString UserDefaults::keepBackup(const QString& backupKey, const QString& text)
{
    QString key = backupKey;
    // For example, if "b" holds "x" and the text is "y", "b-2" is tried next. If "b-2" is absent,
    // the text is stored there and "b-2" is returned; if it already holds "y", the empty string is
    // returned. A non-string value reads as nullopt and so counts as different.
    for (int n = 2; contains(key) && stringValue(key) != text; ++n)
        key = backupKey + QLatin1Char('-') + QString::number(n);
    if (contains(key))
        return {};
    setString(key, text);
    return key;
}

QString UserDefaults::filePath() const { return m_path; }

void UserDefaults::whenWritten(QObject* context, std::function<void(bool ok)> done)
{
    // An empty file list waits for the whole domain's changes.
    m_saving.whenWritten(context, {}, [done = std::move(done)](bool ok, const QStringList&) { done(ok); });
}

void UserDefaults::whenWritten(QObject* context, const QString& key,
    std::function<void(bool ok, const QStringList& unwritten)> done)
{
    // Restricts the wait to the file that holds this key, whether that is the settings file or a
    // list's own file.
    m_saving.whenWritten(context, {m_saving.fileOf(key)}, std::move(done));
}

QString UserDefaults::encode(const QVariant& value) { return ValueText::encode(value); }

QVariant UserDefaults::decode(const QString& text, bool* ok) { return ValueText::decode(text, ok); }
