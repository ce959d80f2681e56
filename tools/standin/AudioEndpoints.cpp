#include "AudioEndpoints.h"

#include "StandinServer.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>
#include <chrono>
#include <memory>

namespace {

// Holds the per-connection record that the state snapshot reports.
struct Connection {
    // Becomes null once the socket object is destroyed, which is why the control and state code
    // test it before use.
    QPointer<QWebSocket> socket;
    QJsonObject config;
    bool configSeen = false;
    bool configValid = false;
    QString configError;
    // Holds the byte size of each binary frame, in order of arrival; `pcm` holds the same bytes
    // concatenated.
    QJsonArray frames;
    QJsonArray arrivals; // steady-clock nanoseconds of each audio frame (benchmarks)
    QByteArray pcm;
    QJsonArray texts;
    int finalizes = 0;
    double finalizeArrival = 0; // steady-clock nanoseconds of the last Finalize (benchmarks)
    // Interim results go out once per connection, at the first audio frame.
    bool interimSent = false;
    bool audioBeforeConfig = false;
};

// Holds the shared state of the audio endpoint.
struct AudioState {
    QJsonObject scenario;
    QList<std::shared_ptr<Connection>> connections;
    int refused = 0;
    // Counts scripted closes across all connections. A connection that reaches `closeAfterFrames`
    // is closed only while this count is below `closeConnections` (default 1), so with the
    // defaults only the first such connection is dropped. It is reset whenever a new scenario
    // arrives.
    int closedWith1011 = 0;
};

// Returns the message of the first check that fails, or an empty string when the configuration is
// acceptable. For example, {"sample_rate":16000,"encoding":"linear16","channels":1} without the
// string keys fails with "language must be a string". `channels` is only checked to be a JSON
// number.
QString checkConfig(const QJsonObject& config)
{
    if (!config.value("sample_rate").isDouble() || config.value("sample_rate").toInt() <= 0)
        return QStringLiteral("sample_rate must be a positive integer");
    if (config.value("encoding").toString() != QLatin1String("linear16"))
        return QStringLiteral("encoding must be linear16");
    if (!config.value("channels").isDouble())
        return QStringLiteral("channels must be an integer");
    for (const char* key : {"language", "device_id", "appName", "windowName", "inputSource", "allWindowNames",
             "vocabulary", "languageCode"}) {
        if (!config.value(QLatin1String(key)).isString())
            return QStringLiteral("%1 must be a string").arg(QLatin1String(key));
    }
    return {};
}

// A null socket is skipped; the delayed Finalize reply can fire after its socket is gone.
void sendJson(QWebSocket* socket, const QJsonObject& object)
{
    if (socket)
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QString finalTranscript(const AudioState& state)
{
    return state.scenario.value("transcript").toString(QStringLiteral("Hello from the stand-in."));
}

// `frame` is 1-based and counted after this frame is appended. Each trigger compares for equality,
// and -1 is the default, so an unset trigger never fires. With "speechFinalAfterFrames": 3,
// speech_final is sent on the third frame only.
void onBinary(AudioState& state, Connection& connection, const QByteArray& data)
{
    if (!connection.configSeen)
        connection.audioBeforeConfig = true;
    connection.frames.append(int(data.size()));
    connection.arrivals.append(double(std::chrono::steady_clock::now().time_since_epoch().count()));
    connection.pcm.append(data);
    const int frame = int(connection.frames.size());
    const QJsonObject& scenario = state.scenario;
    QWebSocket* socket = connection.socket;

    if (!connection.interimSent) {
        connection.interimSent = true;
        for (const QJsonValue& text : scenario.value("interim").toArray())
            sendJson(socket, {{"event", "interim_result"}, {"transcript", text.toString()}});
    }
    if (scenario.value("speechFinalAfterFrames").toInt(-1) == frame)
        sendJson(socket, {{"event", "speech_final"}, {"transcript", finalTranscript(state)}});
    if (scenario.value("errorAfterFrames").toInt(-1) == frame) {
        sendJson(socket,
            {{"event", "error"}, {"error", scenario.value("errorCode").toString(QStringLiteral("server_error"))},
                {"message", scenario.value("errorMessage").toString(QStringLiteral("The speech service failed."))}});
    }
    if (scenario.value("closeAfterFrames").toInt(-1) == frame
        && state.closedWith1011 < scenario.value("closeConnections").toInt(1)) {
        ++state.closedWith1011;
        socket->close(QWebSocketProtocol::CloseCodeBadOperation, QStringLiteral("scripted failure"));
    }
}

// Every text, including the configuration, is kept in `texts` before it is parsed.
void onText(AudioState& state, Connection& connection, const QString& text)
{
    connection.texts.append(text);
    QWebSocket* socket = connection.socket;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // The first text is the configuration, whatever it contains; a non-object yields an empty
    // config together with the error message.
    if (!connection.configSeen) {
        connection.configSeen = true;
        connection.config = document.object();
        connection.configError = document.isObject() ? checkConfig(connection.config)
                                                     : QStringLiteral("the first frame must be a JSON object");
        connection.configValid = connection.configError.isEmpty();
        // An invalid configuration gets an error event and then a policy-violation close. Nothing
        // further is sent for it.
        if (!connection.configValid) {
            sendJson(socket, {{"event", "error"}, {"error", "bad_config"}, {"message", connection.configError}});
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, connection.configError);
            return;
        }
        // The scripted raw strings are sent unchanged, and only after a valid configuration.
        for (const QJsonValue& raw : state.scenario.value("sendOnConnect").toArray())
            socket->sendTextMessage(raw.toString());
        return;
    }
    // After the configuration, only messages whose "type" is "Finalize" are acted on; every other
    // text is just recorded.
    if (document.object().value("type").toString() != QLatin1String("Finalize"))
        return;
    ++connection.finalizes;
    connection.finalizeArrival = double(std::chrono::steady_clock::now().time_since_epoch().count());
    const QString reply = state.scenario.value("finalizeReply").toString(QStringLiteral("finalize_result"));
    // Setting "finalizeReply" to "none" lets the test see a Finalize go unanswered; any other
    // value becomes the reply's event name.
    if (reply == QLatin1String("none"))
        return;
    const QJsonObject answer{{"event", reply}, {"transcript", finalTranscript(state)}};
    const int delay = state.scenario.value("finalizeDelayMs").toInt(0);
    // Even with a delay of 0, the reply is queued to the event loop instead of being sent inside
    // this handler. Using the socket as context drops the callback if the socket is destroyed
    // first.
    QTimer::singleShot(delay, socket, [socket = QPointer<QWebSocket>(socket), answer] { sendJson(socket, answer); });
}

} // namespace

// Registers the audio WebSocket endpoint together with its control command and its state snapshot.
void registerAudioEndpoints(StandinServer& server)
{
    auto state = std::make_shared<AudioState>();

    server.webSocket(QStringLiteral("/ws/audio"), [state](QWebSocket* socket, const HttpRequest&) {
        // A refused socket is aborted and counted, but never recorded as a connection.
        if (state->scenario.value("refuse").toBool()) {
            ++state->refused;
            socket->abort();
            return;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        state->connections.append(connection);
        // Using the socket as context disconnects these handlers when it is destroyed. The lambdas
        // own `state` and `connection` through shared pointers, so both outlive the registration
        // call.
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
            [state, connection](const QByteArray& data) { onBinary(*state, *connection, data); });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
            [state, connection](const QString& text) { onText(*state, *connection, text); });
    });

    server.control(QStringLiteral("audio"), [state](const QJsonObject& command) {
        // A reset aborts the sockets that are still alive and clears everything, including the
        // scenario.
        if (command.value("reset").toBool()) {
            for (const auto& connection : std::as_const(state->connections)) {
                if (connection->socket)
                    connection->socket->abort();
            }
            *state = AudioState();
            return;
        }
        // "send" broadcasts one raw text to every connected socket and leaves the scenario as it
        // is.
        if (command.contains("send")) {
            for (const auto& connection : std::as_const(state->connections)) {
                if (connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState)
                    connection->socket->sendTextMessage(command.value("send").toString());
            }
            return;
        }
        // Any other command replaces the whole scenario instead of merging into it. Keys left out
        // of the new command fall back to their defaults.
        state->scenario = command;
        state->closedWith1011 = 0;
    });

    // "open" reflects the socket state at the moment of the query, and the PCM bytes are given as
    // base64.
    server.exposeState(QStringLiteral("audio"), [state]() -> QJsonValue {
        QJsonArray connections;
        for (const auto& connection : std::as_const(state->connections)) {
            connections.append(QJsonObject{
                {"config", connection->config},
                {"configValid", connection->configValid},
                {"configError", connection->configError},
                {"frames", connection->frames},
                {"arrivals", connection->arrivals},
                {"pcm", QString::fromLatin1(connection->pcm.toBase64())},
                {"texts", connection->texts},
                {"finalizes", connection->finalizes},
                {"finalizeArrival", connection->finalizeArrival},
                {"audioBeforeConfig", connection->audioBeforeConfig},
                {"open", connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState},
            });
        }
        return QJsonObject{{"connections", connections}, {"refused", state->refused}};
    });
}
