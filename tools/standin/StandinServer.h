#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

struct HttpRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QJsonObject json() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;             // answer later (slow server)
    bool hang = false;           // never answer
    bool dropConnection = false; // close without answering
    // A streamed answer: the body, then `fillerBytes` bytes of 'x' made as they go out, then
    // `bodyEnd`, sent `chunkBytes` at a time, `chunkMs` apart (a slow or endless-looking server).
    int chunkBytes = 0; // 0: all at once (64 KiB pieces when there is filler)
    int chunkMs = 0;
    qint64 fillerBytes = 0;
    QByteArray bodyEnd;
    bool declareLength = true; // false: no Content-Length; the connection closes after the body

    static HttpResponse json(const QJsonObject& object, int status = 200);
    static HttpResponse json(const QJsonArray& array, int status = 200);
    static HttpResponse error(int status, const QString& message);
};

// A small HTTP/1.1 server on 127.0.0.1 with routes by method and path, a scripting channel for
// tests ("/__control/<area>") and a log of every request it saw ("/__requests").
class StandinServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    using ControlHandler = std::function<void(const QJsonObject&)>;
    using WebSocketHandler = std::function<void(QWebSocket*, const HttpRequest&)>;

    explicit StandinServer(QObject* parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const;

    void route(const QByteArray& method, const QString& path, Handler handler);
    // Routes every path that starts with the prefix.
    void routePrefix(const QByteArray& method, const QString& prefix, Handler handler);
    // POST /__control/<area> with a JSON object reaches the handler; "reset" reaches every area
    // and ends every answer still held back or still being sent (a hang, a delay, a dribble).
    void control(const QString& area, ControlHandler handler);
    void webSocket(const QString& path, WebSocketHandler handler);

    // Shared state that modules expose for inspection through GET /__state/<area>.
    void exposeState(const QString& area, std::function<QJsonValue()> state);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, const HttpRequest& request);
    void send(QTcpSocket* socket, const HttpResponse& response);
    void stream(QTcpSocket* socket, const HttpResponse& response);
    void answered(QTcpSocket* socket);

    QTcpServer* m_server;
    QWebSocketServer* m_webSockets;
    QMap<QString, QMap<QByteArray, Handler>> m_routes;
    QList<std::tuple<QByteArray, QString, Handler>> m_prefixRoutes;
    QHash<QString, ControlHandler> m_controls;
    QHash<QString, WebSocketHandler> m_webSocketRoutes;
    QHash<QString, std::function<QJsonValue()>> m_states;
    QJsonArray m_log;
    QList<QPointer<QTcpSocket>> m_unanswered; // connections whose answer is held back or still going out
};
