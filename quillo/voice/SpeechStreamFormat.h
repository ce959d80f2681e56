#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class UserDefaults;

// What travels on the "/ws/audio" WebSocket: the configuration frame, the finalize frame and the
// server's events.
namespace SpeechStreamFormat {

inline constexpr int kFramesPerBuffer = 2048;
inline constexpr char kFinalizeFrame[] = R"({"type":"Finalize"})";
// The largest server message taken: events are a transcript or a few entities, a few kB at most.
// A larger one is refused from its frame header, before its body is read (reading and parsing a
// 100 MB one held the GUI thread for seconds).
inline constexpr quint64 kMaxServerMessageBytes = 256 * 1024;

// The speech endpoint below the backend URL, with the WebSocket scheme matching http/https.
QUrl endpointUrl();

struct ConfigurationInput {
    int sampleRate = 0;
    std::optional<QString> defaultLanguage; // the stored "default_language" name, if any
    std::optional<QString> deviceId;
    QHash<QString, QString> context; // "appName", "windowName", "inputSource", "allWindowNames"
    QStringList vocabulary;          // in list order
};

// The language code sent as "language": the table's code for a known name, else the first two
// characters lower-cased; "en" when nothing is stored.
QString languageCode(const std::optional<QString>& defaultLanguage);
QJsonObject configuration(const ConfigurationInput& input);
QByteArray configurationText(const ConfigurationInput& input);

struct ServerEvent {
    enum class Kind {
        ContextUpdated, // entities
        Interim,        // "interim_result" and "chunk_final": transcript as sent
        SpeechFinal,    // transcript trimmed
        FinalizeResult, // transcript trimmed
        Error,          // errorCode, message
        Unknown,        // name
        Ignored,        // an object without a usable "event", or with a member missing
        NotJson,        // not a JSON object
    };
    Kind kind = Kind::Ignored;
    QString name; // the "event" value
    QString transcript;
    QStringList entities;
    QString errorCode;
    QString message;
};

ServerEvent parseServerEvent(const QByteArray& utf8);

// Words of a final transcript: pieces between blanks (U+0020), empty pieces not counted.
int wordCount(const QString& transcript);

} // namespace SpeechStreamFormat
