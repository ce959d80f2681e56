#include "BackendEndpoints.h"

#include "StandinServer.h"

#include <QJsonDocument>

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

} // namespace

void registerBackendEndpoints(StandinServer& server)
{
    server.route("POST", "/api/connect_device", [](const HttpRequest& request) {
        const QJsonObject body = request.json();
        if (body.value("accessToken").toString().isEmpty() || body.value("device_id").toString().isEmpty())
            return HttpResponse::error(400, "accessToken and device_id are required");
        return HttpResponse::json(QJsonObject{{"success", true}});
    });

    server.route("POST", "/api/fix", [](const HttpRequest& request) {
        const QJsonDocument document = QJsonDocument::fromJson(request.body);
        if (!document.isObject())
            return HttpResponse::error(400, "body must be a JSON object");
        const QJsonObject body = document.object();
        const QString text = body.value("selectedText").toString();
        return HttpResponse::json(QJsonObject{{"fixed", rewrite(text)}});
    });
}
