#pragma once

// The writer thread of UserDefaultsSaving: what one write carries, what it answers, and the
// thread itself. Private to UserDefaultsSaving.cpp and UserDefaultsWriterThread.cpp.

#include "UserDefaultsSaving.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class QLockFile;

// What one write to disk carries: the settings as this object has them (they are few once the long
// lists have their own files), which of them changed, and the own files that changed.
struct UserDefaultsSaving::Flush {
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
    // The changes a quit could not write are in the unsaved file (UnsavedSettings): it goes once
    // this write of the settings file succeeded.
    bool dropUnsaved = false;
};

struct UserDefaultsSaving::FlushResult {
    quint64 generation = 0;
    bool ok = true;
    QStringList failedFiles;  // own-file keys not written
    QStringList failedPaths;  // every file not written
    QStringList writtenPaths; // every file written (or removed) as asked
    QSet<QString> failedIni;  // changed keys not written
    bool failedWholeIni = false;
    bool lockHeld = false;       // the settings file failed because another process held its lock
    bool droppedUnsaved = false; // the unsaved file went: its changes are in the settings file
    QStringList movedLegacy;     // legacy keys whose own file now holds them
    QString error;
};

// One thread that writes flushes in the order they come.
class UserDefaultsSaving::WriterThread {
public:
    // `ownFilePath` is called on the writer thread; `wake` tells the owner that results wait.
    WriterThread(QString iniPath, std::function<QString(const QString&)> ownFilePath, std::function<void()> wake);
    ~WriterThread();

    void post(Flush flush);
    void waitFor(quint64 generation);
    // From now on no write waits for the lock past `deadline`, the one under way included.
    void endLockWaitsBy(QDeadlineTimer deadline);
    QList<FlushResult> takeResults();

private:
    void run();
    FlushResult write(const Flush& flush);
    bool writeIni(const Flush& flush, const QSet<QString>& failedFiles, QStringList* movedLegacy, QString* error,
        bool* lockHeld, bool* droppedUnsaved);
    bool takeLock(QLockFile& lock, const QString& path);

    const QString m_iniPath;
    const std::function<QString(const QString&)> m_ownFilePath;
    const std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Flush> m_queue;
    QList<FlushResult> m_results;
    QDeadlineTimer m_lockWaitsEnd = QDeadlineTimer::Forever;
    quint64 m_finished = 0;
    bool m_stop = false;
    std::thread m_thread; // last: started once everything above exists
};
