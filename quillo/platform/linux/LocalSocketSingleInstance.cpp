#include "LocalSocketSingleInstance.h"
#include "Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The primary greets each accepted peer; the peer sends its arguments only then, so a start
// that gave up on a frozen primary has handed nothing over behind its back.
constexpr QByteArrayView kGreeting = "READY";
constexpr int kRetryMs = 50;
// A quitting primary writes "quitting <deadline>" into the lock file: the monotonic clock's
// milliseconds (one clock for every process of the machine) by which it has ended.
constexpr QByteArrayView kQuitting = "quitting ";
// A start waits this much longer than a quitting primary said, and never longer than the cap
// (whatever the lock file says).
constexpr qint64 kQuitGraceMs = 2000;
constexpr qint64 kQuitWaitCapMs = 60000;

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Empty when `path` is a folder (not a link to one) of this user that nobody else can enter.
QString privacyProblem(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return path + QStringLiteral(": ") + systemError();
    if (!S_ISDIR(info.st_mode))
        return path + QStringLiteral(" is not a folder");
    if (info.st_uid != ::geteuid())
        return path + QStringLiteral(" belongs to another user");
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        return path + QStringLiteral(" is open to other users");
    return {};
}

// Makes `path` (its parent exists) or finds it there; true when it is private.
bool ensurePrivateFolder(const QString& path, QString* problem)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        *problem = path + QStringLiteral(": ") + systemError();
        return false;
    }
    *problem = privacyProblem(path);
    return problem->isEmpty();
}

// Waits for `events` on fd until the deadline; true when they (or a hang-up) came.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool lockWithin(int fd, const QDeadlineTimer& deadline)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

// Reads one line of at most `limit` bytes; empty on end of file, error or time-out.
QByteArray readLine(int fd, const QDeadlineTimer& deadline, qsizetype limit, bool* closed)
{
    QByteArray line;
    *closed = false;
    while (!line.contains('\n') && line.size() <= limit) {
        if (!waitFor(fd, POLLIN, deadline))
            return {};
        char buffer[64];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            line.append(buffer, count);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            *closed = true;
            return {};
        }
    }
    const qsizetype end = line.indexOf('\n');
    return end < 0 ? line : line.left(end).trimmed();
}

// The unique folder made when another user holds <tempDir>/quillo-<uid>; its name is kept in
// recordFile (in our own home), under a lock, so that two starts at once agree on one folder.
QString recordedFolder(const QString& tempDir, const QString& recordFile, QString* problem)
{
    const QString recordFolder = QFileInfo(recordFile).absolutePath();
    if (!QDir().mkpath(recordFolder)) {
        *problem = recordFolder + QStringLiteral(" cannot be made");
        return {};
    }
    const FileDescriptor record(
        ::open(QFile::encodeName(recordFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (record.get() < 0) {
        *problem = recordFile + QStringLiteral(": ") + systemError();
        return {};
    }
    if (!lockWithin(record.get(), QDeadlineTimer(2000))) {
        *problem = recordFile + QStringLiteral(" stays locked by another start");
        return {};
    }
    const QString prefix = tempDir + QStringLiteral("/quillo-%1-").arg(::getuid());
    char buffer[4096];
    const ssize_t count = ::pread(record.get(), buffer, sizeof buffer - 1, 0);
    const QString recorded = count > 0 ? QFile::decodeName(QByteArray(buffer, count).trimmed()) : QString();
    // Whatever the record says, the folder it names must be one of ours, private, in tempDir.
    if (recorded.startsWith(prefix) && !recorded.mid(prefix.size()).contains(QLatin1Char('/'))
        && privacyProblem(recorded).isEmpty())
        return recorded;

    QByteArray name = QFile::encodeName(prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(name.data())) {
        *problem = QFile::decodeName(name) + QStringLiteral(": ") + systemError();
        return {};
    }
    const QByteArray line = name + '\n';
    if (::ftruncate(record.get(), 0) != 0 || ::pwrite(record.get(), line.constData(), line.size(), 0) != line.size()) {
        *problem = recordFile + QStringLiteral(" cannot be written: ") + systemError();
        ::rmdir(name.constData());
        return {};
    }
    return QFile::decodeName(name);
}

// By when the primary that holds the lock has ended, when it said it quits.
std::optional<QDeadlineTimer> quittingUntil(int lockFd)
{
    char text[64] = {};
    const ssize_t count = ::pread(lockFd, text, sizeof text - 1, 0);
    const QByteArray line = count > 0 ? QByteArray(text, count).split('\n').value(0) : QByteArray();
    if (!line.startsWith(kQuitting))
        return std::nullopt;
    bool ok = false;
    const qint64 deadline = line.mid(kQuitting.size()).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    QDeadlineTimer until;
    until.setDeadline(deadline);
    return until;
}

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString folder, QObject* parent)
    : SingleInstance(parent)
    , m_folder(std::move(folder))
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance()
{
    // The socket goes before the lock: a successor may make its own as soon as it holds the lock.
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString LocalSocketSingleInstance::socketPath() const { return m_folder + QStringLiteral("/instance.sock"); }

QString LocalSocketSingleInstance::sessionFolder(QString* problem)
{
    const QString record = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/quillo/instance-folder-") + QSysInfo::machineHostName();
    return instanceFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), record, problem);
}

QString LocalSocketSingleInstance::instanceFolder(const QString& runtimeDir, const QString& tempDir,
    const QString& recordFile, QString* problem)
{
    QString why;
    if (!runtimeDir.isEmpty()) {
        const QString folder = runtimeDir + QStringLiteral("/quillo");
        why = privacyProblem(runtimeDir);
        if (why.isEmpty() && ensurePrivateFolder(folder, &why))
            return folder;
        qCWarning(lcInstance).noquote() << "Not using XDG_RUNTIME_DIR:" << why;
    }
    const QString shared = tempDir + QStringLiteral("/quillo-%1").arg(::getuid());
    if (ensurePrivateFolder(shared, &why))
        return shared;
    // Somebody else made that name (or opened it up): never use it, not even to look inside.
    qCWarning(lcInstance).noquote() << "Not using the shared name:" << why << "- using a folder of our own";
    const QString own = recordedFolder(tempDir, recordFile, &why);
    if (own.isEmpty() && problem)
        *problem = why;
    return own;
}

SingleInstance::Claim LocalSocketSingleInstance::fail(const QString& why)
{
    m_error = why;
    return Claim::Failed;
}

SingleInstance::Claim LocalSocketSingleInstance::claim(const QStringList& arguments, int waitMs)
{
    if (m_lockFd >= 0)
        return m_primary ? Claim::Primary : fail(QStringLiteral("claim() runs once"));
    QString problem;
    if (m_folder.isEmpty())
        m_folder = sessionFolder(&problem);
    else if (!ensurePrivateFolder(m_folder, &problem))
        m_folder.clear();
    if (m_folder.isEmpty())
        return fail(QStringLiteral("There is no private folder for Quillo's single-instance lock (%1).").arg(problem));
    if (QFile::encodeName(socketPath()).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return fail(QStringLiteral("The single-instance socket path is too long: %1").arg(socketPath()));

    const QString lockPath = m_folder + QStringLiteral("/instance.lock");
    // Close-on-exec: a program we start must never inherit (and outlive us holding) the lock.
    m_lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return fail(QStringLiteral("Cannot open %1: %2").arg(lockPath, systemError()));

    const QByteArray message = encodeMessage(arguments);
    QDeadlineTimer deadline(waitMs);
    bool waitsForQuit = false;
    for (;;) {
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
            m_primary = true; // held until this process ends
            // What a quitting predecessor wrote there is over.
            if (::ftruncate(m_lockFd, 0) != 0)
                qCWarning(lcInstance).noquote() << "Cannot empty" << lockPath << ":" << systemError();
            return Claim::Primary;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(QStringLiteral("Cannot lock %1: %2").arg(lockPath, systemError()));
        // Somebody holds the lock: a Quillo that runs, or one still starting up.
        switch (handOver(message, deadline)) {
        case HandOver::Taken:
            return Claim::HandedOver;
        case HandOver::Refused:
            return fail(QStringLiteral("The running Quillo refused the arguments of this start."));
        case HandOver::StrangePeer:
            return fail(
                QStringLiteral("%1 is served by another user's program; nothing was sent to it.").arg(socketPath()));
        case HandOver::NotThere:
        case HandOver::TimedOut:
            break;
        }
        // A primary that quits is waited for: this start then takes its place.
        if (const std::optional<QDeadlineTimer> until = quittingUntil(m_lockFd); until && !waitsForQuit) {
            waitsForQuit = true;
            const qint64 waitMore = std::clamp<qint64>(until->remainingTime() + kQuitGraceMs, 0, kQuitWaitCapMs);
            deadline = std::max(deadline, QDeadlineTimer(waitMore));
            qCInfo(lcInstance) << "The running Quillo is quitting; waiting up to" << deadline.remainingTime()
                               << "ms for it to end";
        }
        if (deadline.hasExpired())
            break;
        const int pause = int(qMin<qint64>(kRetryMs, deadline.remainingTime()));
        if (waitsForQuit && m_pauseWhileQuitting) {
            if (!m_pauseWhileQuitting(pause))
                return Claim::Cancelled;
        } else {
            QThread::msleep(ulong(pause));
        }
    }
    if (waitsForQuit)
        return fail(QStringLiteral("The running Quillo was quitting but has not ended; nothing was handed over to "
                                   "it. Start Quillo again once it has ended."));
    return fail(QStringLiteral("Quillo is already running but did not answer within %1 seconds; "
                               "nothing was handed over to it.")
                    .arg(waitMs / 1000.0, 0, 'g', 2));
}

LocalSocketSingleInstance::HandOver LocalSocketSingleInstance::handOver(const QByteArray& message,
    const QDeadlineTimer& deadline) const
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return HandOver::NotThere;
    // Not there yet (the primary is starting up), gone, or its backlog is full: try again.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return HandOver::NotThere;
    // A link can carry session tokens: only our own user's Quillo gets it.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || credentials.uid != ::geteuid())
        return HandOver::StrangePeer;

    bool closed = false;
    const QByteArray greeting = readLine(socket.get(), deadline, 64, &closed);
    if (greeting.isEmpty())
        return closed ? HandOver::NotThere : HandOver::TimedOut;
    if (greeting != kGreeting)
        return HandOver::Refused;

    for (qsizetype written = 0; written < message.size();) {
        const ssize_t count = ::send(socket.get(), message.constData() + written, size_t(message.size() - written),
            MSG_NOSIGNAL);
        if (count > 0)
            written += count;
        else if (count < 0 && errno == EAGAIN) {
            if (!waitFor(socket.get(), POLLOUT, deadline))
                return HandOver::TimedOut;
        } else if (count < 0 && errno != EINTR)
            return HandOver::NotThere;
    }
    const QByteArray reply = readLine(socket.get(), deadline, 64, &closed);
    if (reply.isEmpty())
        return closed ? HandOver::NotThere : HandOver::TimedOut;
    return reply == "OK" ? HandOver::Taken : HandOver::Refused;
}

bool LocalSocketSingleInstance::listen()
{
    if (m_server)
        return true;
    if (!m_primary) {
        m_error = QStringLiteral("listen() needs the claim of the primary");
        return false;
    }
    // The lock is ours, so a socket file that is there was left by a run that is gone.
    QFile::remove(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        qCWarning(lcInstance) << "Cannot listen on" << socketPath() << ":" << m_error;
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            accept(socket);
    });
    return true;
}

void LocalSocketSingleInstance::quitting(int endsWithinMs)
{
    if (!m_primary)
        return;
    // Closed first: no start hands its arguments to a process that is going.
    if (m_server) {
        m_server->close();
        delete std::exchange(m_server, nullptr);
    }
    const QByteArray line = kQuitting.toByteArray()
        + QByteArray::number(QDeadlineTimer(std::max(endsWithinMs, 0)).deadline()) + '\n';
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, line.constData(), size_t(line.size()), 0) != line.size())
        qCWarning(lcInstance).noquote() << "Cannot tell later starts that this one quits:" << systemError();
    else
        qCInfo(lcInstance) << "Quitting; a start meanwhile waits up to" << endsWithinMs << "ms for this one to end";
}

void LocalSocketSingleInstance::accept(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || credentials.uid != ::geteuid()) {
        qCWarning(lcInstance) << "Refused a connection from another user";
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(kGreeting.toByteArray() + '\n');
    // A peer that never finishes its line is dropped.
    QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > MaxMessageBytes) {
                qCWarning(lcInstance) << "Ignored an oversized message from a second start";
                socket->write("ERR\n");
                socket->disconnectFromServer();
            }
            return;
        }
        QStringList arguments;
        if (!decodeMessage(socket->readLine(MaxMessageBytes + 1), &arguments)) {
            qCWarning(lcInstance) << "Ignored a malformed message from a second start";
            socket->write("ERR\n");
        } else {
            socket->write("OK\n");
            emit messageReceived(arguments);
        }
        socket->flush();
        socket->disconnectFromServer();
    });
}
