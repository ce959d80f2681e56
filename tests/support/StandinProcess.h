#pragma once

// The local stand-in backend (tools/standin) as a child process of a test.
// QUILLO_STANDIN holds the executable's path (set by quillo_add_test). The process listens on a
// free port and says so on stdout; the helpers below script it and read its state synchronously,
// waiting on the reply in a local event loop (never a sleep).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

class StandinProcess {
public:
    struct Reply {
        int status = 0;        // 0: no HTTP answer
        QByteArray body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    StandinProcess() = default;
    ~StandinProcess() { stop(); }
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // Starts the stand-in and waits for its "listening on PORT" line. False (with errorString())
    // when the executable is missing or never says it listens. Port 0 takes a free one; a given
    // port brings a stopped stand-in back where its clients expect it.
    bool start(int timeoutMs = 10000, quint16 port = 0)
    {
        const QString program = qEnvironmentVariable("QUILLO_STANDIN");
        if (program.isEmpty()) {
            m_error = QStringLiteral("QUILLO_STANDIN is not set");
            return false;
        }
        m_process.setProgram(program);
        m_process.setArguments({QStringLiteral("--port"), QString::number(port)});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(timeoutMs)) {
            m_error = m_process.errorString();
            return false;
        }
        static const QRegularExpression listening(QStringLiteral("quillo-standin listening on (\\d+)"));
        QByteArray seen;
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                seen += line;
                const auto match = listening.match(QString::fromUtf8(line));
                if (match.hasMatch()) {
                    m_port = quint16(match.captured(1).toUInt());
                    return true;
                }
            }
        }
        m_error = QStringLiteral("the stand-in did not report its port; stdout: ") + QString::fromUtf8(seen)
            + QStringLiteral(" stderr: ") + QString::fromUtf8(m_process.readAllStandardError());
        stop();
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    QUrl url(const QString& path = {}) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    // One request to the stand-in, answered or failed within the timeout.
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
        const QList<QPair<QByteArray, QByteArray>>& headers = {}, int timeoutMs = 5000)
    {
        QNetworkRequest request(url(pathAndQuery));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        request.setTransferTimeout(timeoutMs);
        QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        reply->deleteLater();
        return result;
    }

    Reply post(const QString& pathAndQuery, const QJsonObject& body)
    {
        return send("POST", pathAndQuery, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // Scripts one area of the stand-in (POST /__control/<area>).
    bool control(const QString& area, const QJsonObject& command)
    {
        return post(QStringLiteral("/__control/") + area, command).status == 200;
    }
    // Forgets every area's script and state, and the request log.
    bool reset() { return post(QStringLiteral("/__control/reset"), {}).status == 200; }

    QJsonObject state(const QString& area) { return send("GET", QStringLiteral("/__state/") + area).json(); }

    // Every request the stand-in saw since the last reset: method, path, query, headers, json.
    QJsonArray requests()
    {
        return QJsonDocument::fromJson(send("GET", QStringLiteral("/__requests")).body).array();
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_network;
    quint16 m_port = 0;
    QString m_error;
};
