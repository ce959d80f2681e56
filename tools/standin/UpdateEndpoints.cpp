#include "UpdateEndpoints.h"

#include "StandinServer.h"

#include <memory>

// How the feed answers, set through POST /__control/updates (every field optional):
//   {"version": "9.9.9", "url": "https://...", "status": N (an HTTP error instead of the feed),
//    "malformed": true (a body that is not JSON), "chunkBytes"/"chunkMs" (sent this many bytes at a time,
//    this far apart), "fillerBytes" (this many bytes of 'x' after the feed: a flood)}
// {"reset": true} returns to the default: version 0.0.0 (older than any build) at an https page.
// GET /__state/updates tells how many times the feed was read.
namespace {

struct UpdateState {
    QJsonObject script;
    int reads = 0;
};

} // namespace

void registerUpdateEndpoints(StandinServer& server)
{
    auto state = std::make_shared<UpdateState>();
    server.route("GET", "/updates/feed.json", [state](const HttpRequest&) {
        ++state->reads;
        const QJsonObject& script = state->script;
        if (script.contains("status"))
            return HttpResponse::error(script.value("status").toInt(), "scripted failure");
        HttpResponse response;
        if (script.value("malformed").toBool()) {
            response.body = "{\"version\": ";
            return response;
        }
        response = HttpResponse::json(QJsonObject{{"version", script.value("version").toString("0.0.0")},
            {"url", script.value("url").toString("https://quillo.example/download")}});
        response.chunkBytes = script.value("chunkBytes").toInt();
        response.chunkMs = script.value("chunkMs").toInt();
        response.fillerBytes = qint64(script.value("fillerBytes").toDouble());
        return response;
    });
    server.control("updates", [state](const QJsonObject& command) {
        if (command.value("reset").toBool())
            *state = UpdateState();
        for (auto it = command.begin(); it != command.end(); ++it) {
            if (it.key() != QLatin1String("reset"))
                state->script.insert(it.key(), it.value());
        }
    });
    server.exposeState("updates", [state] { return QJsonObject{{"reads", state->reads}}; });
}
