#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writing a stored file so that a good file is never replaced by a worse one. The bytes go to a
// new file beside the target ("<name>.<pid>.<token>.tmp", the token 13 base-36 digits of a random
// 64-bit number); every write and the close are checked, the data is read back and compared, and
// only then is it renamed into place. On any failure (a full disk, a read-only folder, a short
// write a library would report as success) the temporary file is removed and the old file stays
// as it was. Plain system calls, safe on any thread.
//
// A stored file keeps what its owner chose: a link, or a chain of links, stays as it is and the
// file at its end is written; a file its owner made read-only is never replaced.
namespace SafeFile {

enum class Outcome { written, exists, readOnly, failed };

struct Options {
    // False: the path must not exist yet (`exists` when it does; nothing is replaced).
    bool replace = true;
    // Waits for the disk before the rename (and for the folder after it), so that a power cut
    // leaves the old file or the new one, never an empty one. A file that replaces nothing may
    // skip it when the caller cannot wait (it then may be lost or empty after a power cut).
    bool sync = true;
};

// The file at the end of the path's links holds exactly `bytes` afterwards, with the mode it had
// (a new file: 0600); else the reason in `error`. A link whose end does not exist yet makes that
// file (its folder must exist).
// `readOnly`: that file exists and is read-only (no owner write bit, or this user may not write
// it); it is left untouched.
Outcome write(const QString& path, const QByteArray& bytes, const Options& options, QString* error);
inline bool replace(const QString& path, const QByteArray& bytes, QString* error)
{
    return write(path, bytes, Options{}, error) == Outcome::written;
}

// Whether a write of `path` would be refused as `readOnly`.
bool isReadOnly(const QString& path);

// Removes the temporary files that writes of `path` left when they were cut short (a crash, a
// power cut, a kill), beside the file at the end of its links; returns their paths. Only files that
// are surely ours and no longer written: a name a write of ours could have made (a process id
// below the system's pid_max, a token of our form), a regular file of this user, written by a
// process that is gone and untouched for a minute (a writer on another machine sharing the
// folder, or in another process namespace, is not seen by the process check).
QStringList removeLeftovers(const QString& path);

// `path`, or else the first of "<path>-2", "<path>-3"… that names nothing, not even a link: where
// a copy goes that must not replace an earlier one.
QString unusedName(const QString& path);

inline constexpr char kTemporarySuffix[] = ".tmp";

} // namespace SafeFile
