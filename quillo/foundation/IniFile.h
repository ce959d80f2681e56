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
std::optional<QMap<QString, QString>> read(const QString& path);

} // namespace IniFile
