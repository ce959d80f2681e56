#pragma once

#include <QByteArray>
#include <QString>

namespace analytics {

// File-system routines shared by the whole analytics client. Failures are logged, never thrown.

// Creates the folder and any missing parents (mode 0700) when nothing exists at the path.
void createDirectoryIfNeeded(const QString& path);
// Removes the file, or the folder with everything in it, when something exists at the path.
void deleteFileIfExists(const QString& path);
// Writes the whole file through a temporary file and a rename, so a crash never leaves half a
// file, and waits until it is on the disk. False with the reason on failure.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error);
// The same without waiting for the disk (an fsync costs milliseconds per file, and these writes
// happen on the caller's thread): a crash of the process still never leaves half a file, a power
// cut may leave an empty one, which readers treat as unreadable. The temporary file is named
// "<path>.<pid>.<n>.tmp", unique per write, so two threads writing one path never share it.
bool writeFileAtomicallyUnsynced(const QString& path, const QByteArray& data, QString* error);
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
