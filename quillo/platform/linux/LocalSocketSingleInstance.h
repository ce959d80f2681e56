#pragma once

#include "SingleInstance.h"

class QLocalServer;
class QLocalSocket;

// The per-user channel: a local socket in a 0700 directory of the user's runtime dir.
// Peers of another uid are refused even if they reach the socket.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    explicit LocalSocketSingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~LocalSocketSingleInstance() override;

    bool sendToPrimary(const QStringList& arguments, int timeoutMs) override;
    bool becomePrimary() override;

    static QString defaultSocketPath();
    QString socketPath() const { return m_path; }

private:
    void accept(QLocalSocket* socket);

    QString m_path;
    QLocalServer* m_server = nullptr;
};
