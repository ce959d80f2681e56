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
// The same without waiting for the disk (an fsync costs milliseconds per file, an event file is
// written and deleted within seconds): a crash of the process still never leaves half a file, a
// power cut may leave an empty one, which the event queue skips. The temporary file is named
// "<path>.<pid>.tmp".
bool writeFileAtomicallyUnsynced(const QString& path, const QByteArray& data, QString* error);
inline constexpr char kTemporarySuffix[] = ".tmp";

} // namespace analytics
