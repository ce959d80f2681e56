/*
 * Runs a small HTTP/1.1 server on the loopback interface for tests: raw bytes from each TCP
 * connection are parsed into HttpRequest values, dispatched to exact or prefix routes, logged, and
 * answered with HttpResponse values that may be delayed, held forever, dropped, or streamed in
 * timed chunks with filler bytes. WebSocket upgrades are passed to a QWebSocketServer and routed
 * by path instead. The built-in /__requests, /__control/ and /__state/ routes let a test read the
 * request log, script each registered area and read its state. Connections still owed an answer
 * are kept in m_unanswered, so that /__control/reset can abort them.
 */
#include "StandinServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <utility>

namespace {

// A header block that passes this size without its blank line aborts the connection; a declared
// body above the second limit is answered with 413.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// Both invalid JSON and a JSON array give an empty object, so handlers read missing members as
// defaults.
QJsonObject HttpRequest::json() const { return QJsonDocument::fromJson(body).object(); }

HttpResponse HttpResponse::json(const QJsonObject& object, int status)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

HttpResponse HttpResponse::json(const QJsonArray& array, int status)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return response;
}

// The message goes under both "error" and "msg", so clients that read either key see it.
HttpResponse HttpResponse::error(int status, const QString& message)
{
    return json(QJsonObject{{"error", message}, {"msg", message}}, status);
}

StandinServer::StandinServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_webSockets(new QWebSocketServer(QStringLiteral("quillo-standin"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QTcpServer::newConnection, this, &StandinServer::onConnection);
    // Every WebSocket attempt is logged with method "WS" before its path is checked; an unknown
    // path is closed with a policy-violation code and deleted at once.
    connect(m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_webSockets->nextPendingConnection()) {
            const QUrl url = socket->requestUrl();
            HttpRequest request;
            request.method = "GET";
            request.path = url.path();
            request.query = QUrlQuery(url);
            const auto handler = m_webSocketRoutes.value(request.path);
            m_log.append(QJsonObject{{"method", "WS"}, {"path", request.path}, {"query", request.query.toString()}});
            if (!handler) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
                socket->deleteLater();
                continue;
            }
            // Only accepted sockets get deleteLater on disconnect; the handler then uses the
            // socket until the peer leaves.
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            handler(socket, request);
        }
    });

    route("GET", "/__requests", [this](const HttpRequest&) { return HttpResponse::json(m_log); });
    route("POST", "/__requests/clear", [this](const HttpRequest&) {
        m_log = {};
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });
    // "reset" is not a registered area: it sends {"reset": true} to every control, then clears the
    // log.
    routePrefix("POST", "/__control/", [this](const HttpRequest& request) {
        const QString area = request.path.mid(QStringLiteral("/__control/").size());
        const QJsonObject body = request.json();
        if (area == QLatin1String("reset")) {
            for (const auto& handler : std::as_const(m_controls))
                handler(QJsonObject{{"reset", true}});
            m_log = {};
            // What a test scripted before must not reach the next one, still trickling in.
            for (const QPointer<QTcpSocket>& socket : std::exchange(m_unanswered, {})) {
                if (socket)
                    socket->abort();
            }
            return HttpResponse::json(QJsonObject{{"ok", true}});
        }
        const auto handler = m_controls.value(area);
        if (!handler)
            return HttpResponse::error(404, "no such area");
        handler(body);
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });
    routePrefix("GET", "/__state/", [this](const HttpRequest& request) {
        const QString area = request.path.mid(QStringLiteral("/__state/").size());
        const auto state = m_states.value(area);
        if (!state)
            return HttpResponse::error(404, "no such area");
        const QJsonValue value = state();
        // A state function returning anything other than an array is sent as an object, which is
        // empty for a scalar.
        return value.isArray() ? HttpResponse::json(value.toArray()) : HttpResponse::json(value.toObject());
    });
}

// Port 0 lets the system choose a free port, which port() then reports.
bool StandinServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }

quint16 StandinServer::port() const { return m_server->serverPort(); }

void StandinServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // Registering the same path and method again replaces the earlier handler.
    m_routes[path][method] = std::move(handler);
}

void StandinServer::routePrefix(const QByteArray& method, const QString& prefix, Handler handler)
{
    // Prefix routes are tried in registration order, and only when no exact route matches, so the
    // first matching prefix wins.
    m_prefixRoutes.append({method, prefix, std::move(handler)});
}

void StandinServer::control(const QString& area, ControlHandler handler) { m_controls[area] = std::move(handler); }

void StandinServer::webSocket(const QString& path, WebSocketHandler handler)
{
    m_webSocketRoutes[path] = std::move(handler);
}

void StandinServer::exposeState(const QString& area, std::function<QJsonValue()> state)
{
    m_states[area] = std::move(state);
}

void StandinServer::onConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    }
}

void StandinServer::onReadable(QTcpSocket* socket)
{
    // Requests are parsed from what has arrived so far; keep-alive connections carry several.
    for (;;) {
        // Bytes are only peeked, so an incomplete request stays in the socket until a later
        // readyRead brings the rest.
        QByteArray buffered = socket->peek(socket->bytesAvailable());
        const qsizetype headerEnd = buffered.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffered.size() > kMaxHeaderBytes)
                socket->abort();
            return;
        }
        const QList<QByteArray> lines = buffered.left(headerEnd).split('\n');
        // The request line must have at least three space-separated parts, e.g. "GET /x HTTP/1.1";
        // trimming removes the trailing carriage return.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() < 3) {
            send(socket, HttpResponse::error(400, "bad request line"));
            socket->disconnectFromHost();
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        const QUrl target(QString::fromUtf8(requestLine[1]));
        request.path = target.path();
        request.query = QUrlQuery(target);
        // Header names are lowercased so lookups ignore case; lines with no colon, or with a colon
        // first, are ignored.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Both connections are undone so this server neither parses nor deletes the socket any
        // more; since nothing was read, the WebSocket server still finds the whole handshake.
        if (request.header("upgrade").toLower() == "websocket") {
            // Hand the untouched handshake to the WebSocket server.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
            m_webSockets->handleConnection(socket);
            return;
        }
        // A missing or non-numeric Content-Length reads as 0, so such requests have no body.
        const qsizetype length = request.header("content-length").toLongLong();
        if (length < 0 || length > kMaxBodyBytes) {
            send(socket, HttpResponse::error(413, "body too large"));
            socket->disconnectFromHost();
            return;
        }
        // E.g. headerEnd 100 and length 10 need 114 buffered bytes: 100 header bytes, 4 for the
        // blank line and 10 body bytes.
        if (buffered.size() < headerEnd + 4 + length)
            return;
        socket->read(headerEnd + 4);
        request.body = socket->read(length);
        dispatch(socket, request);
        // Pipelined requests already buffered are parsed in the same call, because no new
        // readyRead would arrive for them.
        if (socket->bytesAvailable() == 0)
            return;
    }
}

void StandinServer::dispatch(QTcpSocket* socket, const HttpRequest& request)
{
    QJsonObject entry{{"method", QString::fromLatin1(request.method)}, {"path", request.path},
        {"query", request.query.toString()}, {"bodySize", int(request.body.size())}};
    QJsonObject headers;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    entry.insert("headers", headers);
    const QJsonDocument bodyJson = QJsonDocument::fromJson(request.body);
    if (!bodyJson.isNull())
        entry.insert("json", bodyJson.isObject() ? QJsonValue(bodyJson.object()) : QJsonValue(bodyJson.array()));
    // Requests to the /__ test routes are not logged, so scripting and state reads do not clutter
    // the log a test inspects.
    if (!request.path.startsWith(QLatin1String("/__")))
        m_log.append(entry);

    Handler handler;
    const auto exact = m_routes.find(request.path);
    if (exact != m_routes.end())
        handler = exact->value(request.method);
    if (!handler) {
        for (const auto& [method, prefix, prefixHandler] : std::as_const(m_prefixRoutes)) {
            if (method == request.method && request.path.startsWith(prefix)) {
                handler = prefixHandler;
                break;
            }
        }
    }
    const HttpResponse response = handler ? handler(request) : HttpResponse::error(404, "not found");
    // A held socket stays in m_unanswered until a reset aborts it; the client only gets a
    // disconnect.
    if (response.hang) {
        m_unanswered.append(socket);
        return;
    }
    if (response.dropConnection) {
        socket->abort();
        return;
    }
    // The socket is the timer's context, so a connection closed in the meantime never gets a
    // write.
    if (response.delayMs > 0) {
        m_unanswered.append(socket);
        QTimer::singleShot(response.delayMs, socket, [this, socket, response] {
            answered(socket);
            send(socket, response);
        });
        return;
    }
    send(socket, response);
}

void StandinServer::answered(QTcpSocket* socket) { m_unanswered.removeAll(socket); }

void StandinServer::send(QTcpSocket* socket, const HttpResponse& response)
{
    // The declared length covers all three parts, e.g. a 10-byte body, 100 filler bytes and a
    // 2-byte ending give 112.
    const qint64 length = response.body.size() + response.fillerBytes + response.bodyEnd.size();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // Without a length the client can only find the end when the connection closes, so every path
    // that sends no length disconnects after the last byte.
    if (response.declareLength)
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    else
        out += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    // Chunked pacing or filler goes through stream(), which writes the headers first and then the
    // body over timer ticks.
    if (response.chunkBytes > 0 || response.fillerBytes > 0) {
        socket->write(out);
        stream(socket, response);
        return;
    }
    socket->write(out + response.body + response.bodyEnd);
    if (!response.declareLength)
        socket->disconnectFromHost();
}

void StandinServer::stream(QTcpSocket* socket, const HttpResponse& response)
{
    const qint64 bodySize = response.body.size();
    const qint64 fillerEnd = bodySize + response.fillerBytes;
    const qint64 length = fillerEnd + response.bodyEnd.size();
    // Filler without a chunk size is still sent 64 KiB at a time, so a huge filler is never built
    // in memory at once.
    const qint64 chunk = response.chunkBytes > 0 ? response.chunkBytes : 64 * 1024;
    auto* timer = new QTimer(socket); // goes with the connection
    // A chunkMs of 0 makes the timer fire on every pass of the event loop.
    timer->setInterval(response.chunkMs);
    // The byte count is shared because the lambda holds copies, and each tick must pick up where
    // the last one stopped.
    auto sent = std::make_shared<qint64>(0);
    m_unanswered.append(socket);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, response, sent, bodySize, fillerEnd, length, chunk] {
        // If more than four chunks are still waiting to be written, the tick is skipped; this
        // bounds memory when the client reads slowly.
        if (socket->bytesToWrite() > 4 * chunk) // the client reads slowly: do not pile up
            return;
        const qint64 end = qMin(length, *sent + chunk);
        QByteArray piece;
        piece.reserve(end - *sent);
        // Each piece may span the body, the filler and the ending; e.g. body 10, filler 5, ending
        // 2, chunk 8: the first tick sends body bytes 0–8, the second sends body 8–10, five 'x'
        // and the ending's first byte, and the third sends the last byte.
        for (qint64 at = *sent; at < end;) {
            if (at < bodySize) {
                const qint64 n = qMin(end, bodySize) - at;
                piece += response.body.mid(at, n);
                at += n;
            } else if (at < fillerEnd) {
                const qint64 n = qMin(end, fillerEnd) - at;
                piece += QByteArray(n, 'x');
                at += n;
            } else {
                piece += response.bodyEnd.mid(at - fillerEnd, end - at);
                at = end;
            }
        }
        socket->write(piece);
        *sent = end;
        if (*sent < length)
            return;
        // After the last byte the timer is removed and the socket leaves m_unanswered, so a later
        // reset no longer aborts it.
        timer->stop();
        timer->deleteLater();
        answered(socket);
        if (!response.declareLength)
            socket->disconnectFromHost();
    });
    timer->start();
}
