/*
 * Runs a worker thread that takes Flush items from a mutex-guarded queue, writes each item's own
 * files and then the settings file, and stores a FlushResult for it. The owner posts flushes,
 * blocks on a generation with waitFor or collects answers with takeResults. The wake callback is
 * called on the worker thread after each result is stored.
 */
#include "UserDefaultsWriter.h"
#include "IniFile.h"
#include "SafeFile.h"

#include <QFile>
#include <QLockFile>

UserDefaults::Writer::Writer(QString iniPath, std::function<QString(const QString&)> ownFilePath,
    std::function<void()> wake)
    : m_iniPath(std::move(iniPath))
    , m_ownFilePath(std::move(ownFilePath))
    , m_wake(std::move(wake))
    , m_thread([this] { run(); })
{
}

UserDefaults::Writer::~Writer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    // The join also waits for queued flushes, because run returns only once the queue is empty.
    m_thread.join();
}

void UserDefaults::Writer::post(Flush flush)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(flush));
    }
    m_work.notify_all();
}

void UserDefaults::Writer::waitFor(quint64 generation)
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_finished >= generation; });
}

QList<UserDefaults::FlushResult> UserDefaults::Writer::takeResults()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

void UserDefaults::Writer::run()
{
    for (;;) {
        Flush flush;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            // A stop request with flushes still queued drains them first.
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

UserDefaults::FlushResult UserDefaults::Writer::write(const Flush& flush)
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
            result.error = QStringLiteral("%1: %2").arg(path, error.isEmpty() ? QStringLiteral("not removed") : error);
        }
    }
    if (flush.writeIni) {
        QString error;
        if (!writeIni(flush, failed, &result.movedLegacy, &error)) {
            // The settings file was not replaced, so the legacy keys are still in it and must not
            // be reported as moved.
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

bool UserDefaults::Writer::writeIni(const Flush& flush, const QSet<QString>& failedFiles, QStringList* movedLegacy,
    QString* error)
{
    // The lock QSettings takes too: another Quillo on this folder writes before or after,
    // never between the read and the write below.
    QLockFile lock(m_iniPath + QStringLiteral(".lock"));
    // Per QLockFile, this waits up to 10000 ms for another holder before giving up.
    if (!lock.tryLock(10000)) {
        *error = lock.error() == QLockFile::LockFailedError ? QStringLiteral("locked by another process")
                                                            : QStringLiteral("its lock cannot be made");
        return false;
    }
    QMap<QString, QString> values;
    for (const auto& [key, text] : flush.ini)
        values.insert(key, text);
    // For a whole rewrite, or when the read fails, the file gets only flush.ini. Otherwise the
    // changed keys are merged into the disk contents: for example, a changed key with no value in
    // flush.ini is removed from onDisk.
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
        // A legacy key whose own file failed stays in the settings file, so its value is still
        // kept somewhere on disk.
        if (failedFiles.contains(key)) {
            values.insert(key, text);
        } else {
            values.remove(key);
            *movedLegacy << key;
        }
    }
    return SafeFile::replace(m_iniPath, IniFile::text(values), error);
}
