#include "UserDefaultsWriterThread.h"
#include "IniFile.h"
#include "Logging.h"
#include "SafeFile.h"
#include "Timings.h"
#include "UnsavedSettings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLockTryMs = 250;
// QLockFile fills a lock file at once; one still unfilled after this long never will be.
constexpr qint64 kUnfilledLockAgeMs = 1000;

qint64 msSince(const timespec& then)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1'000'000;
}

// True when the lock file names a process (its first line), which QLockFile checks itself.
bool namesAProcess(int fd)
{
    char text[32] = {};
    const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
    if (read <= 0)
        return false;
    bool ok = false;
    const qint64 pid = QByteArray(text, read).split('\n').value(0).toLongLong(&ok);
    return ok && pid > 0;
}

// WORKAROUND: Qt 6.4's QLockFile judges a lock file that names no process stale only when it is
// half a minute old. A writer killed between making the file and filling it leaves such a one, and
// every write until then would wait and fail: one that nobody holds is removed here. A live
// QLockFile holds its file (flock) from the moment it made it: that one stays. Without it
// tst_userdefaults::unfilledLockOfADeadWriterIsTakenOver fails.
void removeUnfilledLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || namesAProcess(fd)
        || std::abs(msSince(opened.st_mtim)) < kUnfilledLockAgeMs)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return; // held by a live writer
    struct stat named {};
    // Still the same file, and still unfilled now that it is ours.
    if (::stat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino
        || namesAProcess(fd))
        return;
    ::unlink(name.constData());
}

} // namespace

UserDefaultsSaving::WriterThread::WriterThread(QString iniPath, std::function<QString(const QString&)> ownFilePath,
    std::function<void()> wake)
    : m_iniPath(std::move(iniPath))
    , m_ownFilePath(std::move(ownFilePath))
    , m_wake(std::move(wake))
    , m_thread([this] { run(); })
{
}

UserDefaultsSaving::WriterThread::~WriterThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    m_thread.join();
}

void UserDefaultsSaving::WriterThread::post(Flush flush)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(flush));
    }
    m_work.notify_all();
}

void UserDefaultsSaving::WriterThread::endLockWaitsBy(QDeadlineTimer deadline)
{
    std::lock_guard lock(m_mutex);
    m_lockWaitsEnd = std::min(m_lockWaitsEnd, deadline);
}

// The lock QSettings takes too, within the lock wait and before the end of lock waits (a quit).
bool UserDefaultsSaving::WriterThread::takeLock(QLockFile& lock, const QString& path)
{
    const QDeadlineTimer own(Timings::current().settingsLockWaitMs);
    QElapsedTimer waited;
    waited.start();
    bool waits = false;
    for (;;) {
        QDeadlineTimer deadline;
        {
            std::lock_guard guard(m_mutex);
            deadline = std::min(own, m_lockWaitsEnd);
        }
        removeUnfilledLock(path);
        const int tryMs = int(std::clamp<qint64>(deadline.remainingTime(), 0, kLockTryMs));
        if (lock.tryLock(tryMs))
            return true;
        waits = waits || tryMs > 0;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        if (deadline.hasExpired()) {
            if (!waits) // past a quit's one wait: a last try, told already
                return false;
            qCWarning(lcDefaults).noquote()
                << QStringLiteral("Waited %1 ms for %2; another process holds it").arg(waited.elapsed()).arg(path);
            // A quit waits once: after a wait in vain the writes left only try.
            std::lock_guard guard(m_mutex);
            if (!m_lockWaitsEnd.isForever())
                m_lockWaitsEnd = QDeadlineTimer(0);
            return false;
        }
    }
}

void UserDefaultsSaving::WriterThread::waitFor(quint64 generation)
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_finished >= generation; });
}

QList<UserDefaultsSaving::FlushResult> UserDefaultsSaving::WriterThread::takeResults()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

void UserDefaultsSaving::WriterThread::run()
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

UserDefaultsSaving::FlushResult UserDefaultsSaving::WriterThread::write(const Flush& flush)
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
            result.failedPaths << path;
            result.error = QStringLiteral("%1: %2").arg(path, error.isEmpty() ? QStringLiteral("not removed") : error);
        } else {
            result.writtenPaths << path;
        }
    }
    if (flush.writeIni) {
        QString error;
        if (!writeIni(flush, failed, &result.movedLegacy, &error, &result.lockHeld, &result.droppedUnsaved)) {
            result.movedLegacy.clear();
            result.failedIni = flush.iniChanged;
            result.failedWholeIni = flush.wholeIni;
            result.failedPaths << m_iniPath;
            result.error = QStringLiteral("%1: %2").arg(m_iniPath, error);
            result.ok = false;
        } else {
            result.writtenPaths << m_iniPath;
        }
    }
    result.ok = result.ok && failed.isEmpty();
    return result;
}

bool UserDefaultsSaving::WriterThread::writeIni(const Flush& flush, const QSet<QString>& failedFiles,
    QStringList* movedLegacy, QString* error, bool* lockHeld, bool* droppedUnsaved)
{
    // The lock QSettings takes too: another Quillo on this folder writes before or after,
    // never between the read and the write below.
    const QString lockPath = IniFile::lockPath(m_iniPath);
    QLockFile lock(lockPath);
    if (!takeLock(lock, lockPath)) {
        *lockHeld = lock.error() == QLockFile::LockFailedError;
        *error = *lockHeld ? QStringLiteral("locked by another process") : QStringLiteral("its lock cannot be made");
        return false;
    }
    QMap<QString, QString> values;
    for (const auto& [key, text] : flush.ini)
        values.insert(key, text);
    std::optional<QMap<QString, QString>> onDisk = flush.wholeIni ? std::nullopt : IniFile::read(m_iniPath);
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
    if (!SafeFile::replace(m_iniPath, IniFile::text(values), error))
        return false;
    // What a quit could not write is in the settings file now.
    if (flush.dropUnsaved)
        *droppedUnsaved = UnsavedSettings::drop(m_iniPath);
    return true;
}
