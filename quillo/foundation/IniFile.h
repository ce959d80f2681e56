#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

// The settings file's INI form, as QSettings reads it (and as older versions wrote it with
// QSettings). The text is made here rather than by QSettings so that the bytes meant are known
// and the safe write can check them on disk. Every value is plain text.
namespace IniFile {

// The file's bytes for these values; a key "a/b" is "b" in section [a].
QByteArray text(const QMap<QString, QString>& values);

// What the file at `path` holds now, key by key; nothing when it is gone or cannot be read whole.
// A writer reads it so, under the lock, to merge its changes onto another writer's.
std::optional<QMap<QString, QString>> read(const QString& path);

// The lock QSettings takes for the file too: every writer of it holds this while it writes.
QString lockPath(const QString& path);

// Why a settings value's stored text cannot be used; none when it can. The long lists' texts are
// not judged here.
enum class Fault { none, unreadable, wrongType };
Fault faultOf(const QString& key, const QString& text);

// The settings as a start finds them.
struct Loaded {
    // The stored text of every value its key takes; the long lists unjudged (their own stores
    // judge them, and keep an unreadable one as a backup before they write a new list).
    QMap<QString, QString> values;
    // The file could not be read, or held something that cannot be used: cut short, NUL bytes,
    // values that cannot be read or of the wrong type.
    bool damaged = false;
    bool accessError = false; // nothing of it could be read
    QString copy;             // a damaged file's copy; empty when none could be made
};
// Reads the file as a start does. Damage is told in the log, and the damaged file copied to
// "<path>.unreadable" ("-2", "-3"…: an earlier copy is never replaced).
Loaded load(const QString& path);

} // namespace IniFile
