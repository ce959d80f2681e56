#include "StandinProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpServer>

QString StandinProcess::program()
{
    const QString configured = qEnvironmentVariable("QUILLO_STANDIN");
    // An empty QUILLO_STANDIN counts as unset, so the build-time path is used.
    return configured.isEmpty() ? QStringLiteral(QUILLO_STANDIN_PATH) : configured;
}

bool StandinProcess::start(int timeoutMs, quint16 port)
{
    m_process.setProgram(program());
    m_process.setArguments({QStringLiteral("--port"), QString::number(port)});
    // Separate channels keep stderr out of the lines parsed for the port, while still keeping it
    // for the error message.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = m_process.program() + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("quillo-standin listening on (\\d+)"));
    QByteArray seen;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // readLine yields only whole lines. The wait uses the time left on the shared deadline and
        // ends the loop on a timeout or when the process stops.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            seen += line;
            const auto match = listening.match(QString::fromUtf8(line));
            if (match.hasMatch()) {
                // With port 0, the bound port comes back only from this line; for example,
                // "quillo-standin listening on 43127" sets m_port to 43127.
                m_port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
    }
    m_error = QStringLiteral("the stand-in did not report its port; stdout: ") + QString::fromUtf8(seen)
        + QStringLiteral(" stderr: ") + QString::fromUtf8(m_process.readAllStandardError());
    // The child is killed, so a process that never reported its port does not outlive the failed
    // start.
    stop();
    return false;
}

void StandinProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // kill sends no request for a graceful shutdown; the wait is capped at 5 seconds.
    m_process.kill();
    m_process.waitForFinished(5000);
}

QUrl StandinProcess::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QProcessEnvironment StandinProcess::serviceEnvironment() const
{
    QProcessEnvironment environment;
    // With the empty default path this is just the scheme, host and port, with no trailing slash.
    const QString base = url().toString(QUrl::StripTrailingSlash);
    for (const char* name : {"QUILLO_BACKEND_URL", "QUILLO_AUTH_URL", "QUILLO_ANALYTICS_HOST"})
        environment.insert(QString::fromLatin1(name), base);
    environment.insert(QStringLiteral("QUILLO_AUTH_KEY"), QStringLiteral("test-anon-key"));
    return environment;
}

void StandinProcess::exportServiceEnvironment() const
{
    const QProcessEnvironment environment = serviceEnvironment();
    // Names are converted as Latin-1 and values as UTF-8. This affects this process and any child
    // started after the call.
    for (const QString& name : environment.keys())
        qputenv(name.toLatin1().constData(), environment.value(name).toUtf8());
}

StandinProcess::Reply StandinProcess::send(const QByteArray& method, const QString& pathAndQuery,
    const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers, int timeoutMs)
{
    QNetworkRequest request(url(pathAndQuery));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // The transfer timeout aborts a stalled reply, so the local loop below always ends; the status
    // is then 0.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A nested event loop runs other queued events, such as timers of the code under test, while
    // it waits.
    loop.exec();
    Reply result;
    // With no HTTP answer the attribute is invalid and toInt gives 0, matching Reply's "no answer"
    // value.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    // deleteLater lets the reply be freed on a later turn of the event loop instead of inside this
    // call.
    reply->deleteLater();
    return result;
}

StandinProcess::Reply StandinProcess::post(const QString& pathAndQuery, const QJsonObject& body)
{
    // An empty object is sent as "{}".
    return send("POST", pathAndQuery, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

bool StandinProcess::control(const QString& area, const QJsonObject& command)
{
    // Any status other than 200, including 0 for no answer, counts as failure.
    return post(QStringLiteral("/__control/") + area, command).status == 200;
}

bool StandinProcess::reset() { return post(QStringLiteral("/__control/reset"), {}).status == 200; }

QJsonObject StandinProcess::state(const QString& area)
{
    return send("GET", QStringLiteral("/__state/") + area).json();
}

QJsonArray StandinProcess::requests()
{
    // A body that is not a JSON array gives an empty array.
    return QJsonDocument::fromJson(send("GET", QStringLiteral("/__requests")).body).array();
}

QUrl StandinProcess::unreachableUrl()
{
    // Listening on port 0 lets the system pick a free local port. Closing again leaves nothing
    // listening there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}
