#include "AnalyticsEndpoints.h"

#include "StandinServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>
#include <optional>
#include <zlib.h>

// The analytics service: /batch takes a gzip-compressed JSON body {"api_key", "batch", "sent_at"}
// and stores it; /decide answers feature flags.
//
// Scripting (POST /__control/analytics, every field optional):
//   {"reset": true}                  forget received batches, flag requests and scripted answers
//   {"batch": [answer, ...]}         answer the next batch requests so, one each, in order
//   {"batchDefault": answer}         answer every later batch request so (default: 200 {"status": 1})
//   {"decide": [answer, ...]}        the same for /decide
//   {"decideDefault": answer}        (default: 200 with empty "featureFlags" and "featureFlagPayloads")
// An answer: {"status": 500, "json": {...} | "body": "raw text", "contentType": "text/html",
//             "location": "http://...", "delayMs": 0, "hang": false, "drop": false,
//             "chunkBytes"/"chunkMs": sent this many bytes at a time, this far apart,
//             "fillerBytes": this many bytes of 'x' after the body, "declareLength": true}
//
// State (GET /__state/analytics):
//   {"batches": [{"status", "gzip", "headers", "body" (the decompressed JSON), "size"}],
//    "events": [every event of the batches answered 2xx],
//    "decide": [{"query", "headers", "body"}]}
namespace {

struct AnalyticsState {
    QJsonArray batches;
    QJsonArray events;
    QJsonArray decide;
    QList<QJsonObject> batchScript;
    QList<QJsonObject> decideScript;
    QJsonObject batchDefault;
    QJsonObject decideDefault;
};

std::optional<QByteArray> gunzip(const QByteArray& data)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

HttpResponse answer(const QJsonObject& script, const QJsonObject& fallbackJson)
{
    HttpResponse response;
    response.status = script.value("status").toInt(200);
    if (script.contains("body")) {
        response.body = script.value("body").toString().toUtf8();
        response.contentType = "text/plain";
    } else {
        const QJsonValue json = script.contains("json") ? script.value("json") : QJsonValue(fallbackJson);
        response.body = json.isArray() ? QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    }
    if (script.contains("contentType"))
        response.contentType = script.value("contentType").toString().toUtf8();
    if (script.contains("location"))
        response.headers.append({"Location", script.value("location").toString().toUtf8()});
    response.delayMs = script.value("delayMs").toInt();
    response.hang = script.value("hang").toBool();
    response.dropConnection = script.value("drop").toBool();
    response.chunkBytes = script.value("chunkBytes").toInt();
    response.chunkMs = script.value("chunkMs").toInt();
    response.fillerBytes = qint64(script.value("fillerBytes").toDouble());
    response.declareLength = script.value("declareLength").toBool(true);
    return response;
}

QJsonObject headersOf(const HttpRequest& request)
{
    QJsonObject headers;
    for (const char* name : {"content-type", "user-agent", "accept-encoding", "content-encoding"}) {
        if (request.headers.contains(name))
            headers.insert(QString::fromLatin1(name), QString::fromUtf8(request.header(name)));
    }
    return headers;
}

} // namespace

void registerAnalyticsEndpoints(StandinServer& server)
{
    auto state = std::make_shared<AnalyticsState>();

    server.route("POST", "/batch", [state](const HttpRequest& request) {
        const QJsonObject script = state->batchScript.isEmpty() ? state->batchDefault : state->batchScript.takeFirst();
        const bool gzip = request.header("content-encoding") == "gzip" && request.body.startsWith("\x1f\x8b");
        const std::optional<QByteArray> plain = gzip ? gunzip(request.body) : std::optional<QByteArray>(request.body);
        const QJsonDocument document = plain ? QJsonDocument::fromJson(*plain) : QJsonDocument();

        HttpResponse response = plain && document.isObject()
            ? answer(script, QJsonObject{{"status", 1}})
            : HttpResponse::error(400, gzip ? "body is not a gzip-compressed JSON object" : "body is not JSON");
        QJsonObject record{{"status", response.hang || response.dropConnection ? 0 : response.status}, {"gzip", gzip},
            {"headers", headersOf(request)}, {"size", int(request.body.size())},
            {"body", document.isObject() ? QJsonValue(document.object()) : QJsonValue()}};
        state->batches.append(record);
        if (response.status >= 200 && response.status <= 299 && !response.hang && !response.dropConnection) {
            for (const QJsonValue& event : document.object().value("batch").toArray())
                state->events.append(event);
        }
        return response;
    });

    server.route("POST", "/decide", [state](const HttpRequest& request) {
        const QJsonObject script = state->decideScript.isEmpty() ? state->decideDefault
                                                                 : state->decideScript.takeFirst();
        state->decide.append(QJsonObject{{"query", request.query.toString()}, {"headers", headersOf(request)},
            {"body", QJsonDocument::fromJson(request.body).object()}});
        return answer(script, QJsonObject{{"featureFlags", QJsonObject()}, {"featureFlagPayloads", QJsonObject()}});
    });

    server.control("analytics", [state](const QJsonObject& command) {
        if (command.value("reset").toBool())
            *state = AnalyticsState();
        for (const QJsonValue& entry : command.value("batch").toArray())
            state->batchScript.append(entry.toObject());
        for (const QJsonValue& entry : command.value("decide").toArray())
            state->decideScript.append(entry.toObject());
        if (command.contains("batchDefault"))
            state->batchDefault = command.value("batchDefault").toObject();
        if (command.contains("decideDefault"))
            state->decideDefault = command.value("decideDefault").toObject();
    });

    server.exposeState("analytics", [state] {
        return QJsonObject{{"batches", state->batches}, {"events", state->events}, {"decide", state->decide}};
    });
}
