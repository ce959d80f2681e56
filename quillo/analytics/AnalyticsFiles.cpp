/*
 * File-system helpers for the analytics client: creating folders (only the folders it made are
 * narrowed to the owner), removing files or whole folders, atomic writes handed to SafeFile, and a
 * bounded read that accepts only regular files. Failures end in an analyticsLog line instead of an
 * exception. readRegularFile logs nothing and reports failures in the returned FileRead instead.
 * Its outcome stays failed unless a specific case is recognised.
 */
#include "AnalyticsFiles.h"

#include "AnalyticsLog.h"
#include "SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace analytics {

void createDirectoryIfNeeded(const QString& path)
{
    const QFileInfo target(path);
    // Anything already at the path ends the call, even a plain file or a dangling link, and
    // nothing is created or changed.
    if (target.exists() || target.isSymLink())
        return;
    // Remember which folders are new so that only those are narrowed to the owner.
    QStringList created;
    // Walks up from the target to the first existing ancestor, collecting each missing folder with
    // the outermost first; e.g. with /a present, /a/b/c gives [/a/b, /a/b/c]. The root is its own
    // parent, which stops the loop.
    for (QString folder = target.absoluteFilePath(); !QFileInfo::exists(folder);) {
        created.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    if (!QDir().mkpath(path)) {
        analyticsLog(QStringLiteral("Error creating storage directory: cannot create ") + path);
        return;
    }
    // Only the collected folders get mode 0700, so an existing parent such as /a keeps its
    // permissions.
    for (const QString& folder : std::as_const(created))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void deleteFileIfExists(const QString& path)
{
    const QFileInfo info(path);
    // A dangling link does not exist by QFileInfo's test but is still removed.
    if (!info.exists() && !info.isSymLink())
        return;
    // A link is removed as a link, even one pointing at a folder: isDir follows the link, so the
    // isSymLink test keeps removeRecursively from emptying the target.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        analyticsLog(QStringLiteral("Error trying to delete file ") + path + QStringLiteral(" cannot remove it"));
}

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    return SafeFile::replace(path, data, error);
}

WriteOutcome writeNewFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    // A new event file replaces nothing: it may skip waiting for the disk, which would cost every
    // capture milliseconds on the caller's thread.
    switch (SafeFile::write(path, data, {.replace = false, .sync = false}, error)) {
    case SafeFile::Outcome::written:
        return WriteOutcome::written;
    case SafeFile::Outcome::exists:
        return WriteOutcome::exists;
    case SafeFile::Outcome::readOnly: // only a replacing write meets one
    case SafeFile::Outcome::failed:
        break;
    }
    return WriteOutcome::failed;
}

void removeFile(const QString& path)
{
    // A file that is already gone (ENOENT) counts as success; a folder makes unlink fail, and that
    // is logged.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        analyticsLog(QStringLiteral("Error trying to delete file ") + path + QStringLiteral(" ") + errnoText(errno));
}

namespace {

// Names the file type for FileRead::error; any type not listed falls to the generic text.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

} // namespace

FileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    FileRead result;
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // ENOENT maps to missing. ELOOP, which O_NOFOLLOW gives when the last component is a link,
    // maps to notRegular. Any other error keeps outcome failed and records its text.
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            result.outcome = FileRead::Outcome::missing;
        } else if (error == ELOOP) {
            result.outcome = FileRead::Outcome::notRegular;
            result.error = QStringLiteral("a symbolic link");
        } else {
            result.error = QString::fromLocal8Bit(std::strerror(error));
        }
        return result;
    }
    // fstat on the open descriptor checks the very file that is then read, not whatever the path
    // names by then.
    struct stat info {};
    // A failed fstat leaves outcome failed.
    if (::fstat(fd, &info) != 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!S_ISREG(info.st_mode)) {
        result.outcome = FileRead::Outcome::notRegular;
        result.error = kindOf(info.st_mode);
    } else if (info.st_size > maxBytes) {
        result.outcome = FileRead::Outcome::tooLarge;
        result.error = QStringLiteral("%1 bytes, more than %2").arg(qint64(info.st_size)).arg(maxBytes);
    } else {
        // The file may still grow while it is read: never take more than the cap allows.
        QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        // The buffer holds the reported size plus one spare byte; e.g. st_size 100 gives 101
        // bytes, and a read of exactly 100 ends at the size check below without another read.
        qsizetype filled = 0;
        for (;;) {
            const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                result.error = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            // End of file before the reported size means the file shrank; the bytes read so far
            // are the result.
            if (got == 0) {
                data.truncate(filled);
                result.data = std::move(data);
                result.outcome = FileRead::Outcome::read;
                break;
            }
            filled += got;
            if (filled == qsizetype(info.st_size)) {
                // All that fstat reported; a file still growing would have filled the spare byte.
                data.truncate(filled);
                result.data = std::move(data);
                result.outcome = FileRead::Outcome::read;
                break;
            }
            // The buffer never exceeds maxBytes + 1, so filled passing maxBytes means exactly one
            // byte over, and the read stops there.
            if (filled > maxBytes) {
                result.outcome = FileRead::Outcome::tooLarge;
                result.error = QStringLiteral("more than %1 bytes").arg(maxBytes);
                break;
            }
            // Full buffer: double it, capped at maxBytes + 1 so that one byte beyond the limit is
            // enough to detect an oversize file; e.g. 101 bytes with maxBytes 1000 grows to 202.
            if (filled == data.size())
                data.resize(std::min<qsizetype>(data.size() * 2, qsizetype(maxBytes) + 1));
        }
    }
    ::close(fd);
    return result;
}

} // namespace analytics
