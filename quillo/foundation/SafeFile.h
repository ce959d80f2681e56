#pragma once

#include <QByteArray>
#include <QString>

// Writing a stored file so that a good file is never replaced by a worse one. The bytes go to a
// new file beside the target ("<path>.<pid>.<n>.tmp"); every write and the close are checked, the
// data is read back and compared, and only then is it renamed into place. On any failure (a full
// disk, a read-only folder, a short write a library would report as success) the temporary file
// is removed and the old file stays as it was. Plain system calls, safe on any thread.
namespace SafeFile {

enum class Outcome { written, exists, failed };

struct Options {
    // False: the path must not exist yet (`exists` when it does; nothing is replaced).
    bool replace = true;
    // Waits for the disk before the rename (and for the folder after it), so that a power cut
    // leaves the old file or the new one, never an empty one. A file that replaces nothing may
    // skip it when the caller cannot wait (it then may be lost or empty after a power cut).
    bool sync = true;
};

// The file (a symbolic link's target) holds exactly `bytes` afterwards, mode 0600; else the
// reason in `error`.
Outcome write(const QString& path, const QByteArray& bytes, const Options& options, QString* error);
inline bool replace(const QString& path, const QByteArray& bytes, QString* error)
{
    return write(path, bytes, Options{}, error) == Outcome::written;
}

inline constexpr char kTemporarySuffix[] = ".tmp";

} // namespace SafeFile
