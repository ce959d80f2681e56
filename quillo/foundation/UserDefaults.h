#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// The user's preferences, typed. Values are kept as JSON text inside the settings file so that
// a one-element list, an empty list, a bool and an int read back as what was written (the INI
// format alone loses all of that). Keys are used exactly as given.
//
// Reads and writes work on memory. Writes reach the disk from a writer thread, coalesced over a
// short delay and atomically (a new file renamed over the old one): a write costs the GUI thread
// no file work. Long lists (SettingsKeys::keptInOwnFile) have a file each beside the settings
// file, so that a small change elsewhere does not rewrite them. A write the user must see
// confirmed asks whenWritten(); sync() writes everything now and waits (tests); finishWriting()
// is the last write before the process ends (at quit and in the destructor).
//
// The settings file is written under the lock QSettings takes too. A write another process's lock
// holds back is tried again a little later. Quitting waits for that lock once, within a short
// bound; what it could not write is kept in unsavedPath() and written at the next start.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The standard domain: $XDG_CONFIG_HOME/Quillo/Quillo.conf
    static UserDefaults& standard();
    // Replaces the standard domain (tests); the caller keeps ownership.
    static void setStandard(UserDefaults* defaults);
    static QString standardPath();

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    bool contains(const QString& key) const;
    // The stored value with its type: bool, qlonglong, double, QString, QVariantList,
    // QVariantMap, QDateTime or QByteArray; invalid when absent or unreadable.
    QVariant value(const QString& key) const;

    // A stored flag only: nullopt for any other type.
    std::optional<bool> boolValue(const QString& key) const;
    // The fallback when nothing readable is stored; otherwise any stored value read as a flag, as
    // the preferences of the original platform read it: numbers are on when not zero, text is on
    // for "yes"/"true" (any case) or a leading non-zero integer, lists, maps, dates and data are off.
    bool boolValue(const QString& key, bool fallback) const;
    std::optional<qlonglong> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    // Present only when the value is an array whose every element is a string.
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { setValue(key, value); }
    void setInt(const QString& key, qlonglong value) { setValue(key, value); }
    void setString(const QString& key, const QString& value) { setValue(key, value); }
    void setStringArray(const QString& key, const QStringList& value) { setValue(key, value); }
    void setDate(const QString& key, const QDateTime& value) { setValue(key, value); }
    void setData(const QString& key, const QByteArray& value) { setValue(key, value); }
    void remove(const QString& key);
    // Stores the text `encode` makes (what encode() makes of a value), made when it is written, on
    // the writer thread, or when the value is read first: a long list costs the caller no encoding.
    // `encode` must not touch anything the caller changes later.
    void setEncodedLater(const QString& key, std::function<QString()> encode);
    // Changes whenever the key's value is set or removed; never the same for two values in this
    // process (two defaults objects included). A reader that decoded a value can keep what it
    // decoded for this revision.
    quint64 revision(const QString& key) const;

    // The raw stored text of a key, for keeping a backup of a value that cannot be read.
    QString rawValue(const QString& key) const;
    // Keeps `text` as a string under backupKey, or backupKey-2, -3... when an earlier backup holds
    // something else: no backup is ever overwritten. Returns the key newly written, or an empty
    // string when the same text was already kept.
    QString keepBackup(const QString& backupKey, const QString& text);

    QString filePath() const;
    // The file a key kept in a file of its own is written to.
    QString ownFilePath(const QString& key) const;
    // Writes what is pending now and waits for it; true when everything is on disk.
    bool sync();
    // sync() for the last time: from the first call on no write waits for another process's lock
    // past Timings::settingsQuitLockWaitMs (a wait under way included), and the changes that lock
    // kept from the settings file go to unsavedPath(), where the next start finds them.
    bool finishWriting();
    // The changes a quit could not write to the settings file, until a later write took them.
    QString unsavedPath() const;
    // Calls `done` (on this thread, later, unless context is gone) once every change made so far
    // was written, or a write of them failed (ok false). Writes pending changes at once.
    void whenWritten(QObject* context, std::function<void(bool ok)> done);
    // The same for one key's value as it is now, with the file that holds it when that file could
    // not be written: other files failing in the same write are not this write's news.
    void whenWritten(QObject* context, const QString& key,
        std::function<void(bool ok, const QStringList& unwritten)> done);
    // A file of ours as the user knows it: "its settings file (PATH)", "your prompt list (PATH)",
    // "your vocabulary (PATH)"; any other file by its path.
    QString fileForUser(const QString& file) const;
    // The files a failed write could not write, each as fileForUser() names it, joined by " or ";
    // the settings file when none was named (a failure names at least one).
    QString filesForUser(const QStringList& files) const;

    // Set when the settings file or its folder could not be written as this object opened it:
    // changes live only until quitting.
    bool foundUnwritableFile() const { return m_foundUnwritable; }
    // The last write failed (told once per failure by writeFailed); a later success clears it.
    bool lastWriteFailed() const { return m_lastWriteFailed; }
    // The last write failed only because another process held the settings file's lock: it is
    // tried again (Timings::settingsRetryMs) until it succeeds or the process quits.
    bool lastWriteRetries() const { return m_retrying; }

    // Set when the file could not be read as this object opened it, or was damaged (cut short,
    // NUL bytes, values that cannot be read or of the wrong type): a copy of it was kept (its path
    // here, empty when no copy could be made) and it is written anew with the values that could be
    // read. Said once: the next start finds a sound file.
    bool foundUnreadableFile() const { return m_foundUnreadable; }
    QString unreadableFileCopy() const { return m_unreadableCopy; }
    // Set when what the last quit could not write (unsavedPath()) was there but could not be used,
    // whole or in part: a link, a folder, another user's file, damage. Moved aside (its new path
    // here, empty when it could not be moved), so that it is said once.
    bool foundUnusableUnsavedFile() const { return m_foundUnusableUnsaved; }
    QString unusableUnsavedFileCopy() const { return m_unusableUnsavedCopy; }

    static QString encode(const QVariant& value);
    static QVariant decode(const QString& text, bool* ok = nullptr);

signals:
    void changed(const QString& key);
    // A write to disk failed: the changes stay in memory and go with the next write. `files` are
    // the ones that could not be written (the settings file, a list's own file). `retrying`: only
    // another process's lock held it back, and it is tried again by itself.
    void writeFailed(const QStringList& files, bool retrying);
    // A write succeeded after writeFailed: everything changed so far is on disk.
    void writtenAgain();

private:
    struct Flush;
    struct FlushResult;
    class Writer;
    class LaterText;

    void load();
    void loadOwnFiles();
    void loadUnsaved();
    void keepUnsaved();
    // Makes a value set for later now (when it is read before it was written).
    void settle(const QString& key) const;
    void changedRevision(const QString& key);
    void markDirty(const QString& key);
    void flushSoon();
    quint64 flushNow();
    void takeResults();

    QString m_path;
    mutable QHash<QString, QString> m_values;                   // the stored text of each key
    mutable QHash<QString, std::shared_ptr<LaterText>> m_later; // keys whose text is made later
    QHash<QString, quint64> m_revisions;
    quint64 m_openRevision = 0;
    quint64 m_lastChange = 0;   // the revision of this object's last change
    quint64 m_keptUpTo = 0;     // the last change that the unsaved file holds
    QSet<QString> m_dirtyFiles; // own-file keys to write (or remove)
    QSet<QString> m_legacy;     // own-file keys still in the settings file until their file is written
    bool m_iniWhole = false;    // the next write replaces the file's values with these (mending it)
    QSet<QString> m_iniChanged; // keys set or removed since the last write
    bool iniDirty() const { return m_iniWhole || !m_iniChanged.isEmpty(); }
    QTimer m_flushTimer;
    QTimer m_retryTimer;
    quint64 m_posted = 0;   // generation of the last flush handed to the writer
    quint64 m_finished = 0; // generation of the last flush the writer finished
    struct Waiter {
        quint64 generation;
        QPointer<QObject> context;
        QStringList files; // the files the caller asked about; empty: every file
        std::function<void(bool, const QStringList&)> done;
        std::optional<QStringList> unwritten; // set once the write that carried the changes ended
    };
    // Of the files whose last write failed, the ones `files` names (every one when empty).
    QStringList unwrittenOf(const QStringList& files) const;
    void whenFilesWritten(QObject* context, QStringList files, std::function<void(bool, const QStringList&)> done);
    QList<Waiter> m_waiters;
    std::unique_ptr<Writer> m_writer;
    bool m_foundUnreadable = false;
    bool m_foundUnwritable = false;
    bool m_lastWriteFailed = false;
    bool m_retrying = false;
    bool m_toldRetrying = false;   // the failure told last was one that retries
    bool m_finishing = false;      // finishWriting() was called: the process ends
    bool m_unsavedPending = false; // the unsaved file holds changes: the next write that succeeds takes it
    QStringList m_unwritten;       // the files whose last write failed, in the order they failed
    QString m_unreadableCopy;
    bool m_foundUnusableUnsaved = false;
    QString m_unusableUnsavedCopy;
};
