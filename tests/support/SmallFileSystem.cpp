/*
 * Gives one test process a tmpfs of a fixed size that it alone sees. The constructor enters new
 * namespaces, makes the mounts private, mounts the tmpfs in the home folder and, when not root,
 * drops the capabilities it gained. Each failing step stops there and leaves its reason in
 * m_whyNot with an empty path. fill, makeRoom and clear then act on the mounted folder, through
 * one filler file and the folder's entries.
 */
#include "SmallFileSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char kFiller[] = "/.filler";

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(strerror(errno)));
}

bool writeProc(const char* file, const QByteArray& text)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as a failure, as does a failed open.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

bool dropCapabilities()
{
    // Zeroed data empties the effective, permitted and inheritable sets, in both of version 3's
    // 32-bit words. Pid 0 means the calling thread only.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

SmallFileSystem::SmallFileSystem(qint64 bytes)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const bool root = uid == 0;
    // Root may already mount and needs only a mount namespace. Other users first need a user
    // namespace to gain the right to mount.
    if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        m_whyNot = systemError(root ? "unshare(mount namespace)" : "unshare(user and mount namespace)");
        return;
    }
    // Each id maps to itself, so that file owners and geteuid() read as before.
    if (!root
        && (!writeProc("/proc/self/setgroups", "deny")
            || !writeProc("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !writeProc("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))) {
        // An unprivileged process may write gid_map only after setgroups says deny. A failure in
        // any of the three writes lands here, with errno from the write or open that failed.
        m_whyNot = systemError("mapping the user into its namespace");
        return;
    }
    // Without recursive private propagation, the tmpfs mount below could propagate back to the
    // parent namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_whyNot = systemError("making the mounts private");
        return;
    }
    // In the test's private home: the empty mount point is all that stays, and the next run takes it.
    const QByteArray folder = QFile::encodeName(QDir::home().filePath(QStringLiteral("small-file-system")));
    // EEXIST is accepted, so a mount point left by an earlier run is reused.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        m_whyNot = systemError("mkdir");
        return;
    }
    // For example, bytes 65536 with ids 1000 gives "size=65536,mode=0700,uid=1000,gid=1000", so
    // the root of the tmpfs belongs to the test user.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700,uid=" + QByteArray::number(uid)
        + ",gid=" + QByteArray::number(gid);
    if (::mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_whyNot = systemError("mount -t tmpfs");
        return;
    }
    // Once the capabilities are dropped, permission checks on file modes apply as they do for this
    // user outside the namespace.
    if (!root && !dropCapabilities()) {
        m_whyNot = systemError("dropping the capabilities of the user namespace");
        return;
    }
    // The path is set only when every step succeeded, so an empty path means the file system is
    // unusable.
    m_path = QString::fromLocal8Bit(folder);
}

bool SmallFileSystem::fill() const
{
    // The filler sits in the root of the mount, where makeRoom looks for it.
    const QByteArray filler = QFile::encodeName(m_path) + kFiller;
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // An open that fails with ENOSPC already means the disk is full; any other error counts as not
    // full.
    if (fd < 0)
        return errno == ENOSPC;
    const QByteArray block(4096, 'x');
    // Whole 4096-byte blocks are written until a write fails.
    for (;;) {
        if (::write(fd, block.constData(), size_t(block.size())) < 0)
            break;
    }
    // Byte by byte up to the last one a partly used block still holds.
    for (;;) {
        if (::write(fd, "x", 1) < 0)
            break;
    }
    // errno is read before close can change it. Only ENOSPC counts as full.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// Only the filler goes; the test's own files stay.
void SmallFileSystem::makeRoom() const { QFile::remove(m_path + QLatin1String(kFiller)); }

void SmallFileSystem::clear() const
{
    QDir folder(m_path);
    for (const QString& name :
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // Folders are removed with their contents and other entries one by one. The mounted folder
        // itself stays.
        if (QFileInfo(folder.filePath(name)).isDir())
            QDir(folder.filePath(name)).removeRecursively();
        else
            folder.remove(name);
    }
}
