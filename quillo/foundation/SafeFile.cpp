#include "SafeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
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

// The kernel's own bound on the links in one path.
constexpr int kMaxLinks = 40;
// A leftover untouched this long is no write in progress, even one whose process we cannot see.
constexpr time_t kLeftoverAgeSeconds = 60;

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
}

QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The file a path names once every link at its end is followed, a link to a link included; a
// relative link counts from the link's own folder. Linked folders on the way are left to the
// kernel. Where the chain ends in nothing, that is the file to make: the link is its owner's
// choice (a dotfiles layout whose file does not exist yet) and a shell's `>` writes there too.
std::optional<QByteArray> finalTarget(const QByteArray& path, QString* error)
{
    QByteArray at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info {};
        if (::lstat(at.constData(), &info) != 0) {
            if (errno == ENOENT)
                return at;
            fail(error, QStringLiteral("stat"), errno);
            return std::nullopt;
        }
        if (!S_ISLNK(info.st_mode))
            return at;
        char link[PATH_MAX];
        const ssize_t size = ::readlink(at.constData(), link, sizeof link);
        if (size < 0 || size == ssize_t(sizeof link)) {
            fail(error, QStringLiteral("read link"), size < 0 ? errno : ENAMETOOLONG);
            return std::nullopt;
        }
        const QByteArray next(link, size);
        at = next.startsWith('/') ? next : folderOf(at) + '/' + next;
    }
    fail(error, QStringLiteral("follow links"), ELOOP); // a loop, or a chain beyond any real use
    return std::nullopt;
}

// The owner's write bit says what the owner chose (root writes anything, but honours it too);
// the permission check covers a file this user may not write for any other reason.
bool readOnlyFile(const QByteArray& target)
{
    struct stat info {};
    if (::stat(target.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false; // a new file; anything else in the way fails at the rename
    if (!(info.st_mode & S_IWUSR))
        return true;
    return ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

// A temporary file's token: a random 64-bit number in base 36, always this many digits (leading
// zeros kept), so that a name of ours is told apart from a name a user gave a copy.
constexpr qsizetype kTokenDigits = 13;
// The kernel's highest pid_max (PID_MAX_LIMIT on 64-bit systems), when the real one cannot be read.
constexpr qint64 kPidMaxLimit = 4194304;

QByteArray tokenText(quint64 value) { return QByteArray::number(value, 36).rightJustified(kTokenDigits, '0'); }

// The process ids the system gives lie below pid_max.
qint64 pidMax()
{
    const int fd = ::open("/proc/sys/kernel/pid_max", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kPidMaxLimit;
    char text[32];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    bool ok = false;
    const qint64 value = got > 0 ? QByteArray(text, got).trimmed().toLongLong(&ok) : 0;
    return ok && value > 1 ? value : kPidMaxLimit;
}

// The writer of "<pid>.<token>" when createTemporary could have made that name; else 0.
pid_t writerOf(const QByteArray& middle, qint64 pidLimit)
{
    const qsizetype dot = middle.indexOf('.');
    if (dot <= 0)
        return 0;
    const QByteArray pid = middle.left(dot);
    const QByteArray token = middle.mid(dot + 1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The pid as QByteArray::number writes it: no sign, no leading zero.
    if (pid.size() > 10 || pid.front() == '0' || !std::all_of(pid.begin(), pid.end(), digit))
        return 0;
    const qint64 writer = pid.toLongLong();
    if (writer >= pidLimit)
        return 0;
    if (token.size() != kTokenDigits
        || !std::all_of(token.begin(), token.end(), [&](char c) { return digit(c) || (c >= 'a' && c <= 'z'); }))
        return 0;
    bool fits = false; // beyond 64 bits: no number we drew
    token.toULongLong(&fits, 36);
    return fits ? pid_t(writer) : 0;
}

// A name no other write uses, this process's or another's.
int createTemporary(const QByteArray& target, QByteArray* name, QString* error)
{
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    for (;;) {
        *name = target + '.' + pid + '.' + tokenText(QRandomGenerator::global()->generate64()) + kTemporarySuffix;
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
    const int fd = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    // Links are followed, as editors do: the file at their end is replaced, the links stay.
    const std::optional<QByteArray> found = finalTarget(QFile::encodeName(path), error);
    if (!found)
        return Outcome::failed;
    const QByteArray& target = *found;
    if (options.replace && readOnlyFile(target)) {
        if (error)
            *error = QStringLiteral("the file is read-only and is kept as it is");
        return Outcome::readOnly;
    }
    QByteArray temporary;
    const int fd = createTemporary(target, &temporary, error);
    if (fd < 0)
        return Outcome::failed;
    // A file replaced keeps the mode its owner gave it (a new one stays private), as editors that
    // save atomically do. A file system without modes of its own (one mounted with a fixed mode)
    // refuses the change, which is no reason to keep the old contents.
    struct stat old {};
    if (options.replace && ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::fchmod(fd, old.st_mode & 0777);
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

bool isReadOnly(const QString& path)
{
    const std::optional<QByteArray> target = finalTarget(QFile::encodeName(path), nullptr);
    return target && readOnlyFile(*target);
}

QStringList removeLeftovers(const QString& path)
{
    const std::optional<QByteArray> target = finalTarget(QFile::encodeName(path), nullptr);
    if (!target)
        return {};
    const QByteArray folder = folderOf(*target);
    const QByteArray prefix = nameOf(*target) + '.';
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return {};
    QStringList removed;
    const qint64 pidLimit = pidMax();
    const time_t stale = ::time(nullptr) - kLeftoverAgeSeconds;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const qsizetype suffix = qsizetype(sizeof kTemporarySuffix) - 1;
        // "NAME.tmp" starts with "NAME." and ends with ".tmp" too: the two must not overlap.
        if (name.size() < prefix.size() + suffix || !name.startsWith(prefix) || !name.endsWith(kTemporarySuffix))
            continue;
        const pid_t writer = writerOf(name.mid(prefix.size()).chopped(suffix), pidLimit);
        struct stat info {};
        if (writer <= 0 || ::fstatat(::dirfd(dir), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_mtime > stale)
            continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH)
            continue; // its writer may still be at work
        if (::unlinkat(::dirfd(dir), name.constData(), 0) == 0)
            removed << QFile::decodeName(folder + '/' + name);
    }
    ::closedir(dir);
    return removed;
}

QString unusedName(const QString& path)
{
    QString name = path;
    struct stat info {};
    for (int n = 2; ::lstat(QFile::encodeName(name).constData(), &info) == 0; ++n)
        name = path + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace SafeFile
