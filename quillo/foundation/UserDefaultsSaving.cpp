/*
 * Collects which settings keys changed on the owner's thread, batches them into numbered Flush
 * snapshots after a short delay, and posts each to a WriterThread, whose results come back through
 * a queued call to takeResults. m_posted counts flushes handed over and m_finished the last one
 * answered; sync() blocks on these numbers and whenWritten() queues a Waiter on them. A failed
 * write puts its keys back into the dirty sets so the next flush carries them again, and a failure
 * caused only by a lock starts the retry timer. finishWriting(), run at quit and on destruction,
 * does a last sync and stores whatever the settings file could not take in the unsaved file.
 */
#include "UserDefaultsSaving.h"
#include "Logging.h"
#include "SafeFile.h"
#include "SettingsKeys.h"
#include "Timings.h"
#include "UnsavedSettings.h"
#include "UserDefaultsWriterThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

constexpr int kCoalesceMs = 50; // writes within this time go to disk together

// Takes group and other access away; the owner's own bits stay as they are (a folder the user
// made read-only stays so, and is reported as such).
void makePrivate(const QString& path)
{
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions now = QFile::permissions(path);
    // For example, a folder at rwxr-xr-x has group and other bits set, so it becomes rwx------. A
    // folder already at rwx------ matches no extra bits and is not touched.
    if (now & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))
        QFile::setPermissions(path, now & owner);
}

} // namespace

UserDefaultsSaving::UserDefaultsSaving(const QString& iniPath, const Texts& values, const LaterTexts& later)
    : m_path(iniPath)
    , m_values(values)
    , m_later(later)
{
    const QFileInfo info(m_path);
    // The folder is made before the writability check below, so a folder that mkpath could not
    // create shows up there as not a directory and sets m_foundUnwritable.
    QDir().mkpath(info.absolutePath());
    makePrivate(info.absolutePath());
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kCoalesceMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flushNow(); });
    m_retryTimer.setSingleShot(true);
    // A retry finds work in flushNow because takeResults has already merged the failed keys back
    // into m_iniChanged.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { flushNow(); });
    // The wake callback runs on the writer's thread, so it only queues takeResults onto this
    // object's thread instead of touching state directly.
    m_thread = std::make_unique<WriterThread>(
        m_path, [this](const QString& key) { return ownFilePath(key); },
        [this] { QMetaObject::invokeMethod(this, &UserDefaultsSaving::takeResults, Qt::QueuedConnection); });
    // What writes cut short by a crash left beside the settings and the lists (ours only).
    QStringList written{m_path, UnsavedSettings::pathOf(m_path), ownFilePath(SettingsKeys::userPrompts),
        ownFilePath(SettingsKeys::vocabularyWords)};
    // For /d/quillo.ini, ownFilePath("k") is /d/quillo.k.json, which the pattern quillo.*.json
    // matches, so the own file of any key is swept, not only the two named above.
    for (const QString& name :
        info.absoluteDir().entryList({info.completeBaseName() + QStringLiteral(".*.json")}, QDir::Files | QDir::System))
        written << info.absoluteDir().filePath(name);
    // The two named list files also match the pattern, so without this step each would be cleaned
    // twice.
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
        connect(app, &QCoreApplication::aboutToQuit, this, &UserDefaultsSaving::finishWriting);
}

UserDefaultsSaving::~UserDefaultsSaving()
{
    // This runs before the thread is reset, so the final sync still has a writer. After the reset,
    // any takeResults call that is still queued returns at once.
    finishWriting();
    m_thread.reset();
}

QString UserDefaultsSaving::ownFilePath(const QString& key) const
{
    const QFileInfo info(m_path);
    return info.absoluteDir().filePath(info.completeBaseName() + QLatin1Char('.') + key + QStringLiteral(".json"));
}

QString UserDefaultsSaving::fileOf(const QString& key) const
{
    return SettingsKeys::keptInOwnFile(key) ? ownFilePath(key) : m_path;
}

void UserDefaultsSaving::changed(const QString& key)
{
    // The count lets finishWriting tell whether anything changed since keepUnsaved last stored the
    // changes (m_keptUpTo).
    ++m_changes;
    markDirty(key);
}

void UserDefaultsSaving::removed(const QString& key)
{
    // Once the key is out of m_legacy, flushNow no longer sends it in flush.legacy. Marking it as
    // an ini change makes writeIni find no value for it and remove it from the file on disk.
    if (m_legacy.remove(key))
        m_iniChanged.insert(key);
    changed(key);
}

void UserDefaultsSaving::movesToOwnFile(const QString& key)
{
    // While the key is in m_legacy, each flush carries its value in flush.legacy. The writer drops
    // it from the settings file only in a flush where writing its own file succeeded.
    m_legacy.insert(key);
    markDirty(key);
}

void UserDefaultsSaving::rewriteWhole()
{
    m_iniWhole = true;
    flushSoon();
}

void UserDefaultsSaving::readUnsaved(const QStringList& keys, bool dropFile)
{
    for (const QString& key : keys)
        m_iniChanged.insert(key);
    m_unsavedPending = dropFile;
    flushSoon();
}

std::optional<QString> UserDefaultsSaving::textOf(const QString& key) const
{
    // A lazy text wins over a plain value and may be built here, on the owner's thread, if the
    // writer has not built it yet.
    if (const auto later = m_later.constFind(key); later != m_later.cend())
        return (*later)->text();
    const auto it = m_values.constFind(key);
    return it == m_values.cend() ? std::nullopt : std::optional<QString>(*it);
}

void UserDefaultsSaving::keepUnsaved()
{
    // Only a lock-only failure that is still retrying is kept here; the failed own files of other
    // failures are not stored.
    if (!m_retrying || m_iniChanged.isEmpty())
        return;
    UnsavedSettings::Changes changes;
    for (const QString& key : std::as_const(m_iniChanged))
        changes.insert(key, textOf(key));
    const QString path = UnsavedSettings::pathOf(m_path);
    const QString keys = keysForLog(changes.keys());
    QString error;
    if (UnsavedSettings::keep(m_path, changes, &error)) {
        m_unsavedPending = true; // a later write that succeeds takes it
        // Recording the change count lets a second finishWriting with no new changes return
        // without another sync.
        m_keptUpTo = m_changes;
        qCWarning(lcDefaults).noquote() << QStringLiteral("Settings not written to %1 before quitting (%2): kept in %3 "
                                                          "for the next start")
                                               .arg(m_path, keys, path);
    } else {
        qCWarning(lcDefaults).noquote() << QStringLiteral(
            "Settings not written to %1 before quitting (%2) could not be kept in %3: %4")
                                               .arg(m_path, keys, path, error);
    }
}

void UserDefaultsSaving::markDirty(const QString& key)
{
    if (SettingsKeys::keptInOwnFile(key))
        m_dirtyFiles.insert(key);
    else
        m_iniChanged.insert(key);
    flushSoon();
}

void UserDefaultsSaving::flushSoon()
{
    // An active timer is not restarted, so a steady stream of changes still flushes every
    // kCoalesceMs instead of being put off.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

quint64 UserDefaultsSaving::flushNow()
{
    m_flushTimer.stop();
    // With nothing dirty, no new generation is made, so whenWritten sees m_posted <= m_finished
    // and answers at once.
    if (!iniDirty() && m_dirtyFiles.isEmpty())
        return m_posted;
    Flush flush;
    flush.generation = ++m_posted;
    // Copies of the texts share their data: handing them over costs no copy of a long list.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        // Own-file keys go into the settings file's list only while they are legacy; any other
        // value is sent in full.
        if (!SettingsKeys::keptInOwnFile(it.key()))
            flush.ini.append({it.key(), it.value()});
        else if (m_legacy.contains(it.key()))
            flush.legacy.append({it.key(), it.value()});
    }
    for (const QString& key : std::as_const(m_dirtyFiles)) {
        const auto it = m_values.constFind(key);
        // A key with no value is sent with neither text nor lazy text, and the writer removes its
        // file. value() gives an empty pointer when no lazy text exists.
        flush.files.append(
            {key, it == m_values.cend() ? std::nullopt : std::optional<QString>(*it), m_later.value(key)});
    }
    // A pending legacy key alone forces a settings-file write, so it can leave that file after its
    // own file is written.
    flush.writeIni = iniDirty() || !flush.legacy.isEmpty();
    flush.dropUnsaved = m_unsavedPending;
    flush.wholeIni = m_iniWhole;
    // The writer hands these keys back as failedIni when the write fails, and takeResults merges
    // them in again.
    flush.iniChanged = std::exchange(m_iniChanged, {});
    m_iniWhole = false;
    m_dirtyFiles.clear();
    m_thread->post(std::move(flush));
    return m_posted;
}

void UserDefaultsSaving::takeResults()
{
    if (!m_thread)
        return;
    const QList<FlushResult> results = m_thread->takeResults();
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
            // Only the first result that covers the waiter's generation sets its answer; later
            // results leave it alone.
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

bool UserDefaultsSaving::finishWriting()
{
    if (!m_finishing) {
        m_finishing = true;
        m_retryTimer.stop();
        // The deadline for lock waits is set only on the first call; later calls keep that end.
        m_thread->endLockWaitsBy(QDeadlineTimer(Timings::current().settingsQuitLockWaitMs));
    } else if (m_unsavedPending && m_keptUpTo == m_changes) {
        return false; // kept already, and nothing changed since
    }
    const bool ok = sync();
    if (!ok)
        keepUnsaved();
    return ok;
}

bool UserDefaultsSaving::sync()
{
    const quint64 generation = flushNow();
    m_thread->waitFor(generation);
    // Results are taken here directly so that m_lastWriteFailed reflects this flush before the
    // method returns.
    takeResults();
    return !m_lastWriteFailed;
}

void UserDefaultsSaving::whenWritten(QObject* context, QStringList files,
    std::function<void(bool ok, const QStringList&)> done)
{
    const quint64 generation = flushNow();
    // When the generation is already finished, the answer comes from m_unwritten as it stands,
    // still delivered later through the queue.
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

QStringList UserDefaultsSaving::unwrittenOf(const QStringList& files) const
{
    // An empty list of files means every file, so all unwritten files are returned.
    if (files.isEmpty())
        return m_unwritten;
    QStringList unwritten;
    for (const QString& file : m_unwritten) {
        if (files.contains(file))
            unwritten << file;
    }
    return unwritten;
}

QString UserDefaultsSaving::fileForUser(const QString& file) const
{
    if (file == m_path)
        return QStringLiteral("its settings file (%1)").arg(file);
    if (file == ownFilePath(SettingsKeys::userPrompts))
        return QStringLiteral("your prompt list (%1)").arg(file);
    if (file == ownFilePath(SettingsKeys::vocabularyWords))
        return QStringLiteral("your vocabulary (%1)").arg(file);
    return file;
}

QString UserDefaultsSaving::filesForUser(const QStringList& files) const
{
    QStringList named;
    for (const QString& file : files)
        named << fileForUser(file);
    // With no files named, the message falls back to the settings file.
    if (named.isEmpty())
        named << fileForUser(m_path);
    return named.join(QStringLiteral(" or "));
}
