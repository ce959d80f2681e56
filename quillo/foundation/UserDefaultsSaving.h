#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// A value's text made once, by whichever thread needs it first.
class LaterText {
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

// How UserDefaults' values reach the disk, on the owner's thread: which keys changed, the write
// that carries them to the writer thread (UserDefaultsWriterThread.h), what it answered, and who waits
// for it. Writes are coalesced over a short delay; a write another process's lock held back is
// tried again (Timings::settingsRetryMs); the last one, at quit, waits for that lock once within
// its bound and keeps what it could not write in the unsaved file (UnsavedSettings).
class UserDefaultsSaving : public QObject {
    Q_OBJECT
public:
    using Texts = QHash<QString, QString>;
    using LaterTexts = QHash<QString, std::shared_ptr<LaterText>>;

    // `values` and `later` are the owner's texts, read when a write is made; they outlive this.
    UserDefaultsSaving(const QString& iniPath, const Texts& values, const LaterTexts& later);
    ~UserDefaultsSaving() override;

    // The file a key kept in a file of its own (SettingsKeys::keptInOwnFile) is written to.
    QString ownFilePath(const QString& key) const;
    // The file that holds a key.
    QString fileOf(const QString& key) const;

    // The owner's changes, written soon.
    void changed(const QString& key);
    // A key removed; one an older version kept in the settings file goes from there too.
    void removed(const QString& key);
    // A long list an older version kept in the settings file: it stays there until its own file
    // is written.
    void movesToOwnFile(const QString& key);
    // The next write replaces the settings file's values with the owner's (mending a damaged one).
    void rewriteWhole();
    // `keys` were read from the unsaved file; `dropFile`: it is still there, and goes once the
    // settings file holds them.
    void readUnsaved(const QStringList& keys, bool dropFile);

    // Writes what is pending now and waits for it; true when everything is on disk.
    bool sync();
    // sync() for the last time: from the first call on no write waits for another process's lock
    // past Timings::settingsQuitLockWaitMs (a wait under way included), and the changes that lock
    // kept from the settings file go to the unsaved file, where the next start finds them.
    bool finishWriting();
    // Calls `done` (on this thread, later, unless context is gone) once every change made so far
    // was written, or a write of them failed, with those of `files` (every file when empty) that
    // could not be written. Writes pending changes at once.
    void whenWritten(QObject* context, QStringList files, std::function<void(bool ok, const QStringList&)> done);

    // A file of ours as the user knows it: "its settings file (PATH)", "your prompt list (PATH)",
    // "your vocabulary (PATH)"; any other file by its path.
    QString fileForUser(const QString& file) const;
    // The files a failed write could not write, each as fileForUser() names it, joined by " or ";
    // the settings file when none was named (a failure names at least one).
    QString filesForUser(const QStringList& files) const;

    // Set when the settings file or its folder could not be written when it was opened: changes
    // live only until quitting.
    bool foundUnwritableFile() const { return m_foundUnwritable; }
    // The last write failed (told once per failure by writeFailed); a later success clears it.
    bool lastWriteFailed() const { return m_lastWriteFailed; }
    // The last write failed only because another process held the settings file's lock: it is
    // tried again until it succeeds or the process quits.
    bool lastWriteRetries() const { return m_retrying; }

    struct Flush;
    struct FlushResult;
    class WriterThread;

signals:
    // A write to disk failed: the changes stay in memory and go with the next write. `files` are
    // the ones that could not be written (the settings file, a list's own file). `retrying`: only
    // another process's lock held it back, and it is tried again by itself.
    void writeFailed(const QStringList& files, bool retrying);
    // A write succeeded after writeFailed: everything changed so far is on disk.
    void writtenAgain();

private:
    struct Waiter {
        quint64 generation;
        QPointer<QObject> context;
        QStringList files; // the files the caller asked about; empty: every file
        std::function<void(bool, const QStringList&)> done;
        std::optional<QStringList> unwritten; // set once the write that carried the changes ended
    };

    void markDirty(const QString& key);
    void flushSoon();
    quint64 flushNow();
    void takeResults();
    void keepUnsaved();
    std::optional<QString> textOf(const QString& key) const;
    // Of the files whose last write failed, the ones `files` names (every one when empty).
    QStringList unwrittenOf(const QStringList& files) const;
    bool iniDirty() const { return m_iniWhole || !m_iniChanged.isEmpty(); }

    const QString m_path;
    const Texts& m_values;
    const LaterTexts& m_later;
    quint64 m_changes = 0;      // changes marked so far
    quint64 m_keptUpTo = 0;     // the last change that the unsaved file holds
    QSet<QString> m_dirtyFiles; // own-file keys to write (or remove)
    QSet<QString> m_legacy;     // own-file keys still in the settings file until their file is written
    bool m_iniWhole = false;    // the next write replaces the file's values with these (mending it)
    QSet<QString> m_iniChanged; // keys set or removed since the last write
    QTimer m_flushTimer;
    QTimer m_retryTimer;
    quint64 m_posted = 0;   // generation of the last flush handed to the writer
    quint64 m_finished = 0; // generation of the last flush the writer finished
    QList<Waiter> m_waiters;
    std::unique_ptr<WriterThread> m_thread;
    bool m_foundUnwritable = false;
    bool m_lastWriteFailed = false;
    bool m_retrying = false;
    bool m_toldRetrying = false;   // the failure told last was one that retries
    bool m_finishing = false;      // finishWriting() was called: the process ends
    bool m_unsavedPending = false; // the unsaved file holds changes: the next write that succeeds takes it
    QStringList m_unwritten;       // the files whose last write failed, in the order they failed
};
