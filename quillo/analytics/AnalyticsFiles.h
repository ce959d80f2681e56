#pragma once

#include <QByteArray>
#include <QString>

#include "SafeFile.h"

namespace analytics {

// File-system routines shared by the whole analytics client. Failures are logged, never thrown.

// Creates the folder and any missing parents (mode 0700) when nothing exists at the path.
void createDirectoryIfNeeded(const QString& path);
// Removes the file, or the folder with everything in it, when something exists at the path.
void deleteFileIfExists(const QString& path);
// Replaces the whole file so that the old one stays on any failure (a full disk included): the
// data is checked, synced and read back before the rename. False with the reason on failure.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error);
// The same for a file that must not replace another: `exists` when the path is taken. Not synced
// (an fsync costs milliseconds on the caller's thread): a power cut may leave it empty, which
// readers skip as unreadable; no stored file is lost with it.
enum class WriteOutcome { written, exists, failed };
WriteOutcome writeNewFileAtomically(const QString& path, const QByteArray& data, QString* error);
// Removes one file (not a folder); a missing file is fine, other failures are logged.
void removeFile(const QString& path);
// The temporary files of a write are "<path>.<pid>.<n>.tmp".
inline constexpr const char* kTemporarySuffix = SafeFile::kTemporarySuffix;

// Reads a file only when it is a regular file (a link is not followed) of at most maxBytes.
// Never blocks on a FIFO or a device and never reads more than maxBytes + 1 bytes.
struct FileRead {
    enum class Outcome { read, missing, notRegular, tooLarge, failed };
    Outcome outcome = Outcome::failed;
    QByteArray data;
    QString error; // why it was not read, for a log line
};
FileRead readRegularFile(const QString& path, qint64 maxBytes);

} // namespace analytics
