#include "UserDefaults.h"
#include "IniFile.h"
#include "Logging.h"
#include "SafeFile.h"
#include "SettingsKeys.h"
#include "Timings.h"
#include "UnsavedSettings.h"
#include "UserDefaultsWriter.h"
#include "ValueText.h"

#include <QCoreApplication>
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

UserDefaults* g_standard = nullptr;
std::atomic<quint64> g_revisions{0};

constexpr int kCoalesceMs = 50; // writes within this time go to disk together

// Takes group and other access away; the owner's own bits stay as they are (a folder the user
// made read-only stays so, and is reported as such).
void makePrivate(const QString& path)
{
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions now = QFile::permissions(path);
    if (now & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))
        QFile::setPermissions(path, now & owner);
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
    , m_path(QFileInfo(filePath).absoluteFilePath())
    , m_openRevision(++g_revisions)
{
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    makePrivate(info.absolutePath());
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kCoalesceMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flushNow(); });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { flushNow(); });
    m_writer = std::make_unique<Writer>(
        m_path, [this](const QString& key) { return ownFilePath(key); },
        [this] { QMetaObject::invokeMethod(this, &UserDefaults::takeResults, Qt::QueuedConnection); });
    load();
    // What writes cut short by a crash left beside the settings and the lists (ours only).
    QStringList written{m_path, unsavedPath(), ownFilePath(SettingsKeys::userPrompts),
        ownFilePath(SettingsKeys::vocabularyWords)};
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
        connect(app, &QCoreApplication::aboutToQuit, this, &UserDefaults::finishWriting);
}

void UserDefaults::load()
{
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
    loadUnsaved();
}

QString UserDefaults::unsavedPath() const { return UnsavedSettings::pathOf(m_path); }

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
        m_iniChanged.insert(it.key());
    }
    qCInfo(lcDefaults).noquote() << QStringLiteral(
        "%1 settings that the last run could not write were read from %2; writing them to %3")
                                        .arg(unsaved.changes.size())
                                        .arg(unsavedPath(), m_path);
    m_unsavedPending = !unsaved.unusable; // one moved aside is no longer there to drop
    flushSoon();
}

void UserDefaults::keepUnsaved()
{
    if (!m_retrying || m_iniChanged.isEmpty())
        return;
    UnsavedSettings::Changes changes;
    for (const QString& key : std::as_const(m_iniChanged)) {
        settle(key);
        const auto it = m_values.constFind(key);
        changes.insert(key, it == m_values.cend() ? std::nullopt : std::optional<QString>(*it));
    }
    const QString path = unsavedPath();
    const QString keys = keysForLog(changes.keys());
    QString error;
    if (UnsavedSettings::keep(m_path, changes, &error)) {
        m_unsavedPending = true; // a later write that succeeds takes it
        m_keptUpTo = m_lastChange;
        qCWarning(lcDefaults).noquote() << QStringLiteral("Settings not written to %1 before quitting (%2): kept in %3 "
                                                          "for the next start")
                                               .arg(m_path, keys, path);
    } else {
        qCWarning(lcDefaults).noquote() << QStringLiteral(
            "Settings not written to %1 before quitting (%2) could not be kept in %3: %4")
                                               .arg(m_path, keys, path, error);
    }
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
    finishWriting();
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

void UserDefaults::changedRevision(const QString& key)
{
    m_lastChange = ++g_revisions;
    m_revisions.insert(key, m_lastChange);
}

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
    flush.dropUnsaved = m_unsavedPending;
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
        if (result.droppedUnsaved)
            m_unsavedPending = false;
        if (!result.ok) {
            // Kept in memory; the next write tries all of it again.
            for (const QString& key : result.failedFiles)
                m_dirtyFiles.insert(key);
            m_iniChanged.unite(result.failedIni);
            m_iniWhole = m_iniWhole || result.failedWholeIni;
        }
        const bool toldBefore = m_lastWriteFailed;
        m_lastWriteFailed = !result.ok;
        // Only the lock held it back: the same write goes again by itself.
        m_retrying = !result.ok && result.lockHeld && result.failedFiles.isEmpty();
        if (m_retrying && !m_finishing)
            m_retryTimer.start(Timings::current().settingsRetryMs);
        // A file an earlier write failed stays unwritten until a write of it succeeds: a flush
        // posted before that failure was known does not carry it again.
        for (const QString& path : result.writtenPaths)
            m_unwritten.removeAll(path);
        for (const QString& path : result.failedPaths) {
            if (!m_unwritten.contains(path))
                m_unwritten << path;
        }
        for (Waiter& waiter : m_waiters) {
            if (waiter.generation <= result.generation && !waiter.unwritten) // the flush that carried its changes
                waiter.unwritten = unwrittenOf(waiter.files);
        }
        // Told once until a write succeeds again, and once more when a write that retried fails for good.
        if (!result.ok && (!toldBefore || (m_toldRetrying && !m_retrying))) {
            qCWarning(lcDefaults).noquote()
                << QStringLiteral("Settings could not be written (%1)%2")
                       .arg(result.error, m_retrying ? QStringLiteral("; trying again") : QString());
            m_toldRetrying = m_retrying;
            emit writeFailed(result.failedPaths, m_retrying);
        }
        if (result.ok && toldBefore) {
            qCInfo(lcDefaults) << "Settings are written again";
            m_toldRetrying = false;
            emit writtenAgain();
        }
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
            waiter.done(waiter.unwritten && waiter.unwritten->isEmpty(), waiter.unwritten.value_or(QStringList()));
    }
}

bool UserDefaults::finishWriting()
{
    if (!m_finishing) {
        m_finishing = true;
        m_retryTimer.stop();
        m_writer->endLockWaitsBy(QDeadlineTimer(Timings::current().settingsQuitLockWaitMs));
    } else if (m_unsavedPending && m_keptUpTo == m_lastChange) {
        return false; // kept already, and nothing changed since
    }
    const bool ok = sync();
    if (!ok)
        keepUnsaved();
    return ok;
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
    whenFilesWritten(context, {}, [done = std::move(done)](bool ok, const QStringList&) { done(ok); });
}

void UserDefaults::whenWritten(QObject* context, const QString& key,
    std::function<void(bool ok, const QStringList& unwritten)> done)
{
    whenFilesWritten(context, {SettingsKeys::keptInOwnFile(key) ? ownFilePath(key) : m_path}, std::move(done));
}

void UserDefaults::whenFilesWritten(QObject* context, QStringList files,
    std::function<void(bool, const QStringList&)> done)
{
    const quint64 generation = flushNow();
    if (generation <= m_finished) {
        // Nothing pending: what was last written stands.
        const QStringList unwritten = unwrittenOf(files);
        QMetaObject::invokeMethod(
            context, [done = std::move(done), unwritten] { done(unwritten.isEmpty(), unwritten); },
            Qt::QueuedConnection);
        return;
    }
    m_waiters.append({generation, context, std::move(files), std::move(done), std::nullopt});
}

QStringList UserDefaults::unwrittenOf(const QStringList& files) const
{
    if (files.isEmpty())
        return m_unwritten;
    QStringList unwritten;
    for (const QString& file : m_unwritten) {
        if (files.contains(file))
            unwritten << file;
    }
    return unwritten;
}

QString UserDefaults::fileForUser(const QString& file) const
{
    if (file == m_path)
        return QStringLiteral("its settings file (%1)").arg(file);
    if (file == ownFilePath(SettingsKeys::userPrompts))
        return QStringLiteral("your prompt list (%1)").arg(file);
    if (file == ownFilePath(SettingsKeys::vocabularyWords))
        return QStringLiteral("your vocabulary (%1)").arg(file);
    return file;
}

QString UserDefaults::filesForUser(const QStringList& files) const
{
    QStringList named;
    for (const QString& file : files)
        named << fileForUser(file);
    if (named.isEmpty())
        named << fileForUser(m_path);
    return named.join(QStringLiteral(" or "));
}

QString UserDefaults::encode(const QVariant& value) { return ValueText::encode(value); }

QVariant UserDefaults::decode(const QString& text, bool* ok) { return ValueText::decode(text, ok); }
