#include "LocalSocketSingleInstance.h"
#include "Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>


namespace {

bool peerIsSameUser(QLocalSocket* socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString socketPath, QObject* parent)
    : SingleInstance(parent)
    , m_path(std::move(socketPath))
{
}

LocalSocketSingleInstance::~LocalSocketSingleInstance()
{
    if (m_server)
        m_server->close();
}

QString LocalSocketSingleInstance::defaultSocketPath()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath() + QStringLiteral("/quillo-%1").arg(getuid());
    return base + QStringLiteral("/quillo/instance.sock");
}

bool LocalSocketSingleInstance::sendToPrimary(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encodeMessage(arguments));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The primary acknowledges once it has taken (or refused) the message.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!socket.canReadLine() && elapsed.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(int(timeoutMs - elapsed.elapsed())))
            break;
    }
    const QByteArray reply = socket.readLine().trimmed();
    if (reply == "ERR")
        qCWarning(lcInstance) << "The running Quillo refused the arguments of this start";
    return reply == "OK" || reply == "ERR";
}

bool LocalSocketSingleInstance::becomePrimary()
{
    const QString directory = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(directory)) {
        qCWarning(lcInstance) << "Cannot create" << directory << "- a second start will not find this one";
        return false;
    }
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Nobody answered sendToPrimary(), so what is there is a stale socket of a crashed run.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path)) {
            qCWarning(lcInstance) << "Cannot listen on" << m_path << ":" << m_server->errorString();
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            accept(socket);
    });
    return true;
}

void LocalSocketSingleInstance::accept(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsSameUser(socket)) {
        qCWarning(lcInstance) << "Refused a connection from another user";
        socket->abort();
        socket->deleteLater();
        return;
    }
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
