#include "BackendEndpoints.h"

#include "StandinServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <memory>

namespace {

// The deterministic rewrite a test can predict: the instruction is not interpreted, the text is
// trimmed, its first letter capitalised and a final full stop ensured.
QString rewrite(const QString& text)
{
    QString result = text.trimmed();
    if (!result.isEmpty())
        result[0] = result[0].toUpper();
    if (!result.isEmpty() && !result.endsWith('.') && !result.endsWith('!') && !result.endsWith('?'))
        result += '.';
    return result;
}

// A reply-mode request carries no text: the answer is built from the instruction instead.
QString answer(const QJsonObject& body)
{
    const QString text = body.value("selectedText").toString();
    if (!text.trimmed().isEmpty())
        return rewrite(text);
    const QString prompt = rewrite(body.value("prompt").toString());
    return prompt.isEmpty() ? QString() : QStringLiteral("Reply: ") + prompt;
}

// How /api/fix answers, set through POST /__control/fix:
//   {"mode": "rewrite" | "slow" | "status" | "empty" | "emptyFixed" | "text" | "malformed" |
//            "noFixed" | "huge" | "trickle" | "flood" | "redirect" | "hang" | "drop",
//    "delayMs": N (slow; also delays any other mode), "status": N (status mode; redirect: 302),
//    "size": N characters (huge) or bytes (flood), "text": the "fixed" value (text mode),
//    "intervalMs": N (trickle: the rewrite goes out a byte at a time, this far apart; 100),
//    "chunkBytes": N, "chunkMs": N (flood: its pace; 64 KiB every 5 ms),
//    "declareLength": bool (flood: send a Content-Length; true),
//    "location": URL (redirect; default "/elsewhere/api/fix" on this server),
//    "requireAuth": bool (401 without a bearer token),
//    "queue": [script, ...] (one script per coming request, then the standing one)}
// {"reset": true} returns to the plain rewrite. GET /__state/fix tells what was received, and how
// many requests reached "/elsewhere/" (where redirects point) with which authorization.
struct FixScript {
    QJsonObject standing;
    QJsonArray queue;
    int count = 0;
    QJsonArray received; // the last requests, oldest first
    int elsewhere = 0;
    QJsonArray elsewhereAuthorization;
};

HttpResponse fixResponse(const QJsonObject& script, const HttpRequest& request)
{
    const QString mode = script.value("mode").toString("rewrite");
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    HttpResponse response;
    if (script.value("requireAuth").toBool() && !request.header("authorization").startsWith("Bearer "))
        response = HttpResponse::error(401, "missing bearer token");
    else if (!document.isObject())
        response = HttpResponse::error(400, "body must be a JSON object");
    else if (mode == "status")
        response = HttpResponse::error(script.value("status").toInt(500), "scripted failure");
    else if (mode == "empty")
        response.body.clear();
    else if (mode == "emptyFixed")
        response = HttpResponse::json(QJsonObject{{"fixed", ""}});
    else if (mode == "text")
        response = HttpResponse::json(QJsonObject{{"fixed", script.value("text").toString()}});
    else if (mode == "malformed")
        response.body = "{\"fixed\": \"unterminated";
    else if (mode == "noFixed")
        response = HttpResponse::json(QJsonObject{{"fixed", 42}, {"text", "not here"}});
    else if (mode == "huge") {
        const int size = script.value("size").toInt(4 * 1024 * 1024);
        const QString unit = answer(document.object()) + ' ';
        QString text;
        text.reserve(size);
        while (text.size() < size)
            text += unit;
        text.truncate(size);
        response = HttpResponse::json(QJsonObject{{"fixed", text}});
    } else if (mode == "trickle") {
        response = HttpResponse::json(QJsonObject{{"fixed", answer(document.object())}});
        response.chunkBytes = 1;
        response.chunkMs = script.value("intervalMs").toInt(100);
    } else if (mode == "flood") {
        response.body = "{\"fixed\":\"";
        response.fillerBytes = qint64(script.value("size").toDouble(100.0 * 1024 * 1024));
        response.bodyEnd = "\"}";
        response.chunkBytes = script.value("chunkBytes").toInt(64 * 1024);
        response.chunkMs = script.value("chunkMs").toInt(5);
        response.declareLength = script.value("declareLength").toBool(true);
    } else if (mode == "redirect") {
        response = HttpResponse::error(script.value("status").toInt(302), "moved");
        response.headers.append({"Location", script.value("location").toString("/elsewhere/api/fix").toUtf8()});
    } else if (mode == "hang")
        response.hang = true;
    else if (mode == "drop")
        response.dropConnection = true;
    else
        response = HttpResponse::json(QJsonObject{{"fixed", answer(document.object())}});
    response.delayMs = script.value("delayMs").toInt(mode == "slow" ? 2000 : 0);
    return response;
}

QJsonObject describe(const HttpRequest& request)
{
    QJsonObject headers;
    for (const QByteArray name : {"content-type", "buildnumber", "version", "authorization", "device_id"}) {
        if (request.headers.contains(name))
            headers.insert(QString::fromLatin1(name), QString::fromUtf8(request.header(name)));
    }
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    return QJsonObject{{"headers", headers},
        {"body", body.isObject() ? QJsonValue(body.object()) : QJsonValue(QString::fromUtf8(request.body.left(200)))}};
}

} // namespace

void registerBackendEndpoints(StandinServer& server)
{
    // Device connections, recorded as they came. POST /__control/devices: {"status": N} answers
    // so from now on, {"hang": true} never answers, {"reset": true} forgets both and the record.
    // GET /__state/devices: {"count": N, "received": [{"headers", "body"}, ...]}.
    struct Devices {
        int status = 200;
        bool hang = false;
        QJsonArray received;
    };
    auto devices = std::make_shared<Devices>();
    server.route("POST", "/api/connect_device", [devices](const HttpRequest& request) {
        devices->received.append(describe(request));
        while (devices->received.size() > 20)
            devices->received.removeFirst();
        HttpResponse response;
        const QJsonObject body = request.json();
        if (devices->hang)
            response.hang = true;
        else if (body.value("accessToken").toString().isEmpty() || body.value("device_id").toString().isEmpty())
            response = HttpResponse::error(400, "accessToken and device_id are required");
        else if (devices->status != 200)
            response = HttpResponse::error(devices->status, "scripted failure");
        else
            response = HttpResponse::json(QJsonObject{{"success", true}});
        return response;
    });
    server.control("devices", [devices](const QJsonObject& command) {
        if (command.value("reset").toBool())
            *devices = Devices();
        if (command.contains("status"))
            devices->status = command.value("status").toInt(200);
        if (command.contains("hang"))
            devices->hang = command.value("hang").toBool();
    });
    server.exposeState("devices", [devices] {
        return QJsonObject{{"count", int(devices->received.size())}, {"received", devices->received}};
    });

    auto fix = std::make_shared<FixScript>();
    server.control("fix", [fix](const QJsonObject& command) {
        if (command.value("reset").toBool()) {
            *fix = FixScript();
            return;
        }
        fix->queue = command.value("queue").toArray();
        QJsonObject standing = command;
        standing.remove("queue");
        fix->standing = standing;
    });
    server.exposeState("fix", [fix] {
        return QJsonObject{{"count", fix->count}, {"received", fix->received},
            {"last", fix->received.isEmpty() ? QJsonValue() : fix->received.last()}, {"elsewhere", fix->elsewhere},
            {"elsewhereAuthorization", fix->elsewhereAuthorization}};
    });
    // Where a redirect points: it answers as a fix would, so a client that follows it gets text.
    for (const QByteArray method : {"GET", "POST"}) {
        server.routePrefix(method, "/elsewhere/", [fix](const HttpRequest& request) {
            ++fix->elsewhere;
            fix->elsewhereAuthorization.append(QString::fromUtf8(request.header("authorization")));
            return HttpResponse::json(QJsonObject{{"fixed", QStringLiteral("Text from elsewhere.")}});
        });
    }
    server.route("POST", "/api/fix", [fix](const HttpRequest& request) {
        ++fix->count;
        fix->received.append(describe(request));
        while (fix->received.size() > 20)
            fix->received.removeFirst();
        QJsonObject script = fix->standing;
        if (!fix->queue.isEmpty())
            script = fix->queue.takeAt(0).toObject();
        return fixResponse(script, request);
    });
}
