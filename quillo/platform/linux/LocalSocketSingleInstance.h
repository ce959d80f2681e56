#pragma once

#include "SingleInstance.h"

#include <functional>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

// The per-user channel: a lock file and a local socket in a private folder. The primary holds an
// flock on the lock file for its whole life, so which process is the primary never depends on
// how fast it answers. Peers of another uid are refused on both ends. A primary that quits closes
// its socket and writes into the lock file by when it ends: a start meanwhile waits for that.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    // folder: where the lock and the socket live (made, 0700, when absent; refused when not
    // private); empty: sessionFolder(), decided at claim().
    explicit LocalSocketSingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~LocalSocketSingleInstance() override;

    Claim claim(const QStringList& arguments, int waitMs) override;
    bool listen() override;
    void quitting(int endsWithinMs) override;
    QString errorString() const override { return m_error; }

    // While claim() waits for a Quillo that quits to end (seconds, at times), it hands each pause
    // between its tries to `pause`, with its length, rather than sleeping: the start shows at once
    // that it waits, and keeps what it shows alive; a pause that answers false ends the wait
    // (the user gave the start up): claim() is then Cancelled. Set before claim().
    using Pause = std::function<bool(int ms)>;
    void setPauseWhileQuitting(Pause pause) { m_pauseWhileQuitting = std::move(pause); }

    QString folder() const { return m_folder; }
    QString socketPath() const;

    // The folder of this user's lock and socket, from the environment; empty (and why) when
    // there is no private one to be had.
    static QString sessionFolder(QString* problem);
    // The same from its inputs. Each candidate is used only when it is a real folder (no link)
    // of this user that nobody else can enter: <runtimeDir>/quillo, then <tempDir>/quillo-<uid>;
    // when another user holds that name, a folder of a unique name made for us in tempDir,
    // whose name is kept in recordFile so that every later start finds the same one.
    static QString instanceFolder(const QString& runtimeDir, const QString& tempDir, const QString& recordFile,
        QString* problem);

private:
    enum class HandOver { Taken, Refused, NotThere, StrangePeer, TimedOut };
    HandOver handOver(const QByteArray& message, const QDeadlineTimer& deadline) const;
    Claim fail(const QString& why);
    void accept(QLocalSocket* socket);

    QString m_folder;
    QString m_error;
    int m_lockFd = -1;
    bool m_primary = false;
    QLocalServer* m_server = nullptr;
    Pause m_pauseWhileQuitting;
};
