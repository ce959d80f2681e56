#pragma once

#include <QByteArray>
#include <QString>

namespace analytics {

// File-system routines shared by the whole analytics client. Failures are logged, never thrown.

// Creates the folder and any missing parents (mode 0700) when nothing exists at the path.
void createDirectoryIfNeeded(const QString& path);
// Removes the file, or the folder with everything in it, when something exists at the path.
void deleteFileIfExists(const QString& path);
// Writes the whole file through a temporary file and a rename, without waiting for the disk (an
// fsync costs milliseconds, and these writes happen on the caller's thread): a crash of the
// process never leaves half a file; a power cut may leave an empty one, which readers treat as
// unreadable. The temporary file is "<path>.<pid>.<n>.tmp", unique per write, so two threads
// writing one path never share it. False with the reason on failure.
bool writeFileAtomicallyUnsynced(const QString& path, const QByteArray& data, QString* error);
// The same for a file that must not replace another: `exists` when the path is taken.
enum class WriteOutcome { written, exists, failed };
WriteOutcome writeNewFileAtomically(const QString& path, const QByteArray& data, QString* error);
// Removes one file (not a folder); a missing file is fine, other failures are logged.
void removeFile(const QString& path);
inline constexpr char kTemporarySuffix[] = ".tmp";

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
