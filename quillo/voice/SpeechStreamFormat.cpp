/*
 * Builds the outgoing JSON configuration for the speech WebSocket and turns each incoming text
 * frame into a ServerEvent. configurationText serializes configuration, which takes its language
 * fields from the stored name and its context fields from the caller's hash, with fallbacks.
 * parseServerEvent classifies a frame by its "event" member. It checks that the members that kind
 * needs are present and are strings, and otherwise leaves the kind Ignored.
 */
#include "SpeechStreamFormat.h"

#include "AppConfig.h"
#include "SupportedLanguages.h"
#include "Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>


namespace SpeechStreamFormat {

QUrl endpointUrl()
{
    // Only http and https are rewritten; any other scheme in the backend URL is kept as it is.
    QUrl url = AppConfig::backendEndpoint(QStringLiteral("/ws/audio"));
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    return url;
}

QString languageCode(const std::optional<QString>& defaultLanguage)
{
    if (!defaultLanguage)
        return QStringLiteral("en");
    const QString code = languageCodeForName(*defaultLanguage);
    // A name the table does not know falls back to its first two letters, so "Xyzish" gives "xy".
    return code.isEmpty() ? defaultLanguage->left(2).toLower() : code;
}

QJsonObject configuration(const ConfigurationInput& input)
{
    // A key missing from the context takes the fallback; a key that is present with an empty value
    // is sent empty.
    const auto contextValue = [&](const char* key, const QString& fallback) {
        const auto it = input.context.constFind(QLatin1String(key));
        return it == input.context.constEnd() ? fallback : *it;
    };
    const QString unknown = QStringLiteral("Unknown");
    // Example: vocabulary ["Qt", "QML"] goes as "Qt,QML". "language" carries the converted code,
    // while "languageCode" carries the stored name unconverted, or "en" when nothing is stored.
    return QJsonObject{
        {"sample_rate", input.sampleRate},
        {"encoding", "linear16"},
        // Every audio frame carries one channel, whatever the device has.
        {"channels", 1},
        {"language", languageCode(input.defaultLanguage)},
        {"device_id", input.deviceId.value_or(unknown)},
        {"appName", contextValue("appName", unknown)},
        {"windowName", contextValue("windowName", unknown)},
        {"inputSource", contextValue("inputSource", unknown)},
        {"allWindowNames", contextValue("allWindowNames", QString())},
        {"vocabulary", input.vocabulary.join(QLatin1Char(','))},
        {"languageCode", input.defaultLanguage.value_or(QStringLiteral("en"))},
    };
}

QByteArray configurationText(const ConfigurationInput& input)
{
    return QJsonDocument(configuration(input)).toJson(QJsonDocument::Compact);
}

ServerEvent parseServerEvent(const QByteArray& utf8)
{
    ServerEvent event;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Server text can quote what the user said: log its size only.
        qCInfo(lcVoice).noquote() << "📝 Received non-JSON text: (" << utf8.size() << "bytes)";
        event.kind = ServerEvent::Kind::NotJson;
        return event;
    }
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QLatin1String("event"));
    // Without a string "event", the result keeps kind Ignored and an empty name.
    if (!name.isString())
        return event;
    event.name = name.toString();
    const QJsonValue transcript = object.value(QLatin1String("transcript"));

    if (event.name == QLatin1String("context_updated")) {
        const QJsonValue entities = object.value(QLatin1String("entities"));
        if (!entities.isArray())
            return event;
        for (const QJsonValue& entity : entities.toArray()) {
            // One non-string entity turns the whole event into Ignored, though the entities read
            // before it stay in the result.
            if (!entity.isString())
                return event;
            event.entities << entity.toString();
        }
        qCInfo(lcVoice).noquote() << "📝 Context updated with entities: (" << event.entities.size() << "entities)";
        event.kind = ServerEvent::Kind::ContextUpdated;
    } else if (event.name == QLatin1String("interim_result") || event.name == QLatin1String("chunk_final")) {
        if (!transcript.isString())
            return event;
        event.transcript = transcript.toString();
        event.kind = ServerEvent::Kind::Interim;
    } else if (event.name == QLatin1String("speech_final") || event.name == QLatin1String("finalize_result")) {
        if (!transcript.isString())
            return event;
        // Finals are trimmed and interims are not, so " hi " as a speech_final gives "hi".
        event.transcript = transcript.toString().trimmed();
        event.kind = event.name == QLatin1String("speech_final") ? ServerEvent::Kind::SpeechFinal
                                                                 : ServerEvent::Kind::FinalizeResult;
    } else if (event.name == QLatin1String("error")) {
        const QJsonValue code = object.value(QLatin1String("error"));
        const QJsonValue message = object.value(QLatin1String("message"));
        // Both members must be strings; otherwise the error event is Ignored and never reported.
        if (!code.isString() || !message.isString())
            return event;
        event.errorCode = code.toString();
        event.message = message.toString();
        // The server's message can quote what the user said: its code and length only.
        qCWarning(lcVoice).noquote() << "⚠️ Server error:" << event.errorCode.left(64) << "- message of"
                                     << event.message.size() << "characters";
        event.kind = ServerEvent::Kind::Error;
    } else {
        qCInfo(lcVoice).noquote() << "❔ Unknown event:" << event.name.left(64);
        event.kind = ServerEvent::Kind::Unknown;
    }
    return event;
}

// Only U+0020 separates words: " one  two " counts 2, while two words joined by a tab count 1.
int wordCount(const QString& transcript) { return int(transcript.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()); }

} // namespace SpeechStreamFormat
