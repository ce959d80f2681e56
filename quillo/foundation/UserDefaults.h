#pragma once

#include "UserDefaultsSaving.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// The user's preferences, typed. Values are kept as JSON text inside the settings file so that
// a one-element list, an empty list, a bool and an int read back as what was written (the INI
// format alone loses all of that). Keys are used exactly as given.
//
// Reads and writes work on memory. Writes reach the disk through saving() (UserDefaultsSaving),
// from a writer thread, coalesced and atomically: a write costs the GUI thread no file work. Long
// lists (SettingsKeys::keptInOwnFile) have a file each beside the settings file, so that a small
// change elsewhere does not rewrite them. A write the user must see confirmed asks whenWritten();
// sync() writes everything now and waits (tests).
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
    // How the values reach the disk: failures, the files as the user knows them, the last write.
    UserDefaultsSaving& saving() { return m_saving; }
    const UserDefaultsSaving& saving() const { return m_saving; }
    // Writes what is pending now and waits for it; true when everything is on disk.
    bool sync() { return m_saving.sync(); }
    // Calls `done` (on this thread, later, unless context is gone) once every change made so far
    // was written, or a write of them failed (ok false). Writes pending changes at once.
    void whenWritten(QObject* context, std::function<void(bool ok)> done);
    // The same for one key's value as it is now, with the file that holds it when that file could
    // not be written: other files failing in the same write are not this write's news.
    void whenWritten(QObject* context, const QString& key,
        std::function<void(bool ok, const QStringList& unwritten)> done);

    // Set when the file could not be read as this object opened it, or was damaged (cut short,
    // NUL bytes, values that cannot be read or of the wrong type): a copy of it was kept (its path
    // here, empty when no copy could be made) and it is written anew with the values that could be
    // read. Said once: the next start finds a sound file.
    bool foundUnreadableFile() const { return m_foundUnreadable; }
    QString unreadableFileCopy() const { return m_unreadableCopy; }
    // Set when what the last quit could not write (UnsavedSettings::pathOf) was there but could not be used,
    // whole or in part: a link, a folder, another user's file, damage. Moved aside (its new path
    // here, empty when it could not be moved), so that it is said once.
    bool foundUnusableUnsavedFile() const { return m_foundUnusableUnsaved; }
    QString unusableUnsavedFileCopy() const { return m_unusableUnsavedCopy; }

    static QString encode(const QVariant& value);
    static QVariant decode(const QString& text, bool* ok = nullptr);

signals:
    void changed(const QString& key);

private:
    void load();
    void loadOwnFiles();
    void loadUnsaved();
    // Makes a value set for later now (when it is read before it was written).
    void settle(const QString& key) const;
    void changedRevision(const QString& key);

    QString m_path;
    mutable UserDefaultsSaving::Texts m_values;     // the stored text of each key
    mutable UserDefaultsSaving::LaterTexts m_later; // keys whose text is made later
    QHash<QString, quint64> m_revisions;
    quint64 m_openRevision = 0;
    bool m_foundUnreadable = false;
    QString m_unreadableCopy;
    bool m_foundUnusableUnsaved = false;
    QString m_unusableUnsavedCopy;
    UserDefaultsSaving m_saving; // last: reads the texts above until it is gone
};
