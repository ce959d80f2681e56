#pragma once

// The local stand-in of the hosted services (tools/standin) as a child process of a test or a
// bench. The process listens on a free port and says so on stdout; the helpers below script it
// and read its state synchronously, waiting on the reply in a local event loop (never a sleep).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

class StandinProcess {
public:
    struct Reply {
        int status = 0; // 0: no HTTP answer
        QByteArray body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    StandinProcess() = default;
    ~StandinProcess() { stop(); }
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // The executable: QUILLO_STANDIN when set, else the one built with the tests.
    static QString program();

    // Starts the stand-in and waits for its "listening on PORT" line. False (with errorString())
    // when the executable is missing or never says it listens. Port 0 takes a free one; a given
    // port brings a stopped stand-in back where its clients expect it.
    bool start(int timeoutMs = 10000, quint16 port = 0);
    void stop();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    QUrl url(const QString& path = {}) const;

    // The variables that point Quillo at this stand-in for every hosted service (backend, auth,
    // analytics), for a process of the application.
    QProcessEnvironment serviceEnvironment() const;
    // The same variables set in this process, where the code under test reads them.
    void exportServiceEnvironment() const;

    // One request to the stand-in, answered or failed within the timeout.
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
        const QList<QPair<QByteArray, QByteArray>>& headers = {}, int timeoutMs = 5000);
    Reply post(const QString& pathAndQuery, const QJsonObject& body);

    // Scripts one area of the stand-in (POST /__control/<area>).
    bool control(const QString& area, const QJsonObject& command);
    // Forgets every area's script and state, and the request log; ends the answers still coming.
    bool reset();
    QJsonObject state(const QString& area);
    // Every request the stand-in saw since the last reset: method, path, query, headers, json.
    QJsonArray requests();

    // An address on this machine where nothing listens: a service that cannot be reached.
    static QUrl unreachableUrl();

private:
    QProcess m_process;
    QNetworkAccessManager m_network;
    quint16 m_port = 0;
    QString m_error;
};
