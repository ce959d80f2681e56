#include "SafeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool fail(QString* error, const QString& what, int code)
{
    if (error)
        *error = what + QStringLiteral(": ") + errnoText(code);
    return false;
}

bool writeAll(int fd, const QByteArray& bytes, QString* error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return fail(error, QStringLiteral("write"), errno);
        if (wrote == 0)
            return fail(error, QStringLiteral("write"), ENOSPC);
        done += wrote;
    }
    return true;
}

// What the file holds now, compared with what was meant: a write a library or a file system
// reported as done is not taken on trust.
bool readsBack(int fd, const QByteArray& bytes, QString* error)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(error, QStringLiteral("stat"), errno);
    if (info.st_size != bytes.size()) {
        if (error)
            *error = QStringLiteral("%1 bytes on disk instead of %2").arg(qint64(info.st_size)).arg(bytes.size());
        return false;
    }
    char buffer[65536];
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t got = ::pread(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, bytes.size() - at)), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(error, QStringLiteral("read back"), errno);
        if (got == 0 || std::memcmp(buffer, bytes.constData() + at, size_t(got)) != 0) {
            if (error)
                *error = QStringLiteral("what was written reads back differently");
            return false;
        }
        at += got;
    }
    return true;
}

// A name no other write uses, this process's or another's.
int createTemporary(const QByteArray& target, QByteArray* name, QString* error)
{
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    for (;;) {
        *name = target + '.' + pid + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
            + kTemporarySuffix;
        const int fd = ::open(name->constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0)
                fail(error, QStringLiteral("create"), errno);
            return fd;
        }
    }
}

void syncFolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // the rename is done; some file systems cannot sync a folder, which is no failure
    ::close(fd);
}

int renameInto(const QByteArray& from, const QByteArray& to, bool replace)
{
    if (replace)
        return ::rename(from.constData(), to.constData());
    int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: check first, which is enough for names
        // that only this process makes.
        struct stat info {};
        if (::lstat(to.constData(), &info) == 0) {
            errno = EEXIST;
            return -1;
        }
        result = ::rename(from.constData(), to.constData());
    }
    return result;
}

} // namespace

Outcome write(const QString& path, const QByteArray& bytes, const Options& options, QString* error)
{
    // A link is followed, as editors do: the file it names is replaced, the link stays.
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : path);
    QByteArray temporary;
    const int fd = createTemporary(target, &temporary, error);
    if (fd < 0)
        return Outcome::failed;
    bool ok = writeAll(fd, bytes, error);
    if (ok && options.sync && ::fsync(fd) != 0)
        ok = fail(error, QStringLiteral("sync"), errno);
    ok = ok && readsBack(fd, bytes, error);
    if (::close(fd) != 0 && ok)
        ok = fail(error, QStringLiteral("close"), errno);
    if (ok && renameInto(temporary, target, options.replace) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        if (code == EEXIST && !options.replace)
            return Outcome::exists;
        fail(error, QStringLiteral("rename"), code);
        return Outcome::failed;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return Outcome::failed;
    }
    if (options.sync)
        syncFolderOf(target);
    return Outcome::written;
}

} // namespace SafeFile
