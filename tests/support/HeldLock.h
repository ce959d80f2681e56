#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// A file lock (flock, as QLockFile and QSettings take it) held by another process, as a stalled
// program of the same user holds the settings file's lock: util-linux's flock, until release()
// or the end of this object.
class HeldLock {
public:
    explicit HeldLock(const QString& path)
        : m_path(path)
    {
        m_process.start(QStringLiteral("flock"), {path, QStringLiteral("cat")}); // cat: until stdin closes
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Waits until the other process holds the lock.
    bool held(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return isLocked(); }, timeoutMs);
    }
    bool holding() const { return m_process.state() == QProcess::Running; }
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    bool isLocked() const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd); // lets go of it at once when it was free
        return locked;
    }

    QString m_path;
    QProcess m_process;
};
