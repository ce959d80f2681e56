#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

// The user's preferences, typed. Values are kept as JSON text inside the settings file so that
// a one-element list, an empty list, a bool and an int read back as what was written (the INI
// format alone loses all of that). Keys are used exactly as given.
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

    // The raw stored text of a key, for keeping a backup of a value that cannot be read.
    QString rawValue(const QString& key) const;
    // Keeps `text` as a string under backupKey, or backupKey-2, -3... when an earlier backup holds
    // something else: no backup is ever overwritten. Returns the key newly written, or an empty
    // string when the same text was already kept.
    QString keepBackup(const QString& backupKey, const QString& text);

    QString filePath() const;
    void sync();

    // Set when the file could not be read as this object opened it: a copy of it was kept (its
    // path here, empty when no copy could be made) and it was written anew with the values that
    // could be read. Said once: the next start finds a sound file.
    bool foundUnreadableFile() const { return m_foundUnreadable; }
    QString unreadableFileCopy() const { return m_unreadableCopy; }

    static QString encode(const QVariant& value);
    static QVariant decode(const QString& text, bool* ok = nullptr);

signals:
    void changed(const QString& key);

private:
    void restrictPermissions();
    void recoverUnreadableFile();

    std::unique_ptr<QSettings> m_settings;
    bool m_foundUnreadable = false;
    QString m_unreadableCopy;
};
