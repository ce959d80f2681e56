/*
 * Table-driven tests for SpeechStreamFormat's helpers: the JSON configuration built from a
 * ConfigurationInput, the sorting of each server text into a ServerEvent kind with its fields, a
 * transcript's word count, the websocket endpoint derived from QUILLO_BACKEND_URL, and the
 * Finalize frame. Each _data function builds named rows, and its test fetches one row's columns
 * and compares the helper's output with them. Rows share no state except the environment variable
 * that endpointUrl sets, which stays set for the rest of the process.
 */
#include "SpeechStreamFormat.h"

#include <QJsonDocument>
#include <QTest>

using SpeechStreamFormat::ServerEvent;
using Context = QHash<QString, QString>;
// Both declarations let QTest::addColumn and QFETCH carry the enum and the optional as QVariant
// column values.
Q_DECLARE_METATYPE(ServerEvent::Kind)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestSpeechStreamFormat : public QObject {
    Q_OBJECT

private slots:
    // In these rows the config key "language" must hold the short code ("en", "es", "yue") and
    // "languageCode" the stored name as given.
    void configuration_data()
    {
        QTest::addColumn<std::optional<QString>>("defaultLanguage");
        QTest::addColumn<Context>("context");
        QTest::addColumn<QStringList>("vocabulary");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("languageCode");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("allWindowNames");
        QTest::addColumn<QString>("vocabularyText");

        // Every row except the last uses this full context, so appName and allWindowNames pass
        // straight through.
        const Context full{{"appName", "Editor"}, {"windowName", "notes.txt"}, {"inputSource", "English (US)"},
            {"allWindowNames", "Editor: notes.txt, Terminal: ~"}};
        // With no stored language, both keys fall back to "en", and an empty vocabulary gives an
        // empty string.
        QTest::newRow("nothing stored") << std::optional<QString>() << full << QStringList() << "en"
                                        << "en"
                                        << "Editor"
                                        << "Editor: notes.txt, Terminal: ~"
                                        << "";
        QTest::newRow("English") << std::optional<QString>("English") << full << QStringList{"Quillo"} << "en"
                                 << "English"
                                 << "Editor"
                                 << "Editor: notes.txt, Terminal: ~"
                                 << "Quillo";
        // The table's code, not the first two letters ("sp").
        QTest::newRow("Spanish") << std::optional<QString>("Spanish") << full << QStringList() << "es"
                                 << "Spanish"
                                 << "Editor"
                                 << "Editor: notes.txt, Terminal: ~"
                                 << "";
        // A table code need not be two letters: Cantonese maps to "yue".
        QTest::newRow("three-letter code") << std::optional<QString>("Cantonese") << full << QStringList() << "yue"
                                           << "Cantonese"
                                           << "Editor"
                                           << "Editor: notes.txt, Terminal: ~"
                                           << "";
        // Outside the table the code is the name's first two letters in lower case: "Klingon"
        // gives "kl".
        QTest::newRow("name outside the table") << std::optional<QString>("Klingon") << full << QStringList() << "kl"
                                                << "Klingon"
                                                << "Editor"
                                                << "Editor: notes.txt, Terminal: ~"
                                                << "";
        // An empty stored name differs from none stored: both keys stay empty instead of falling
        // back to "en".
        QTest::newRow("empty name") << std::optional<QString>("") << full << QStringList() << ""
                                    << ""
                                    << "Editor"
                                    << "Editor: notes.txt, Terminal: ~"
                                    << "";
        // A missing appName becomes "Unknown" but a missing allWindowNames becomes empty. The
        // vocabulary is joined with bare commas, and a comma inside an entry is not escaped, so
        // "O'Brien, Jr" reads like two entries.
        QTest::newRow("missing context entries") << std::optional<QString>("English") << Context{{"windowName", "w"}}
                                                 << QStringList{"New York", "O'Brien, Jr", "API"} << "en"
                                                 << "English"
                                                 << "Unknown"
                                                 << ""
                                                 << "New York,O'Brien, Jr,API";
    }

    void configuration()
    {
        QFETCH(std::optional<QString>, defaultLanguage);
        QFETCH(Context, context);
        QFETCH(QStringList, vocabulary);
        QFETCH(QString, language);
        QFETCH(QString, languageCode);
        QFETCH(QString, appName);
        QFETCH(QString, allWindowNames);
        QFETCH(QString, vocabularyText);

        SpeechStreamFormat::ConfigurationInput input;
        input.sampleRate = 48000;
        input.defaultLanguage = defaultLanguage;
        input.context = context;
        input.vocabulary = vocabulary;
        // fromJson yields an empty object on unparsable bytes, so malformed output fails the size
        // check below.
        const QJsonObject config = QJsonDocument::fromJson(SpeechStreamFormat::configurationText(input)).object();

        // An exact key count catches a key added or dropped, even among keys whose values are not
        // compared here.
        QCOMPARE(config.size(), 11);
        QCOMPARE(config.value("sample_rate").toInt(), 48000);
        QCOMPARE(config.value("encoding").toString(), QString("linear16"));
        QCOMPARE(config.value("channels").toInt(), 1);
        QCOMPARE(config.value("language").toString(), language);
        QCOMPARE(config.value("languageCode").toString(), languageCode);
        // The input sets no device id, so the text falls back to "Unknown".
        QCOMPARE(config.value("device_id").toString(), QString("Unknown"));
        QCOMPARE(config.value("appName").toString(), appName);
        QCOMPARE(config.value("allWindowNames").toString(), allWindowNames);
        QCOMPARE(config.value("vocabulary").toString(), vocabularyText);
        // Only the type of inputSource is checked, not its value.
        QVERIFY(config.value("inputSource").isString());
    }

    void serverEvents_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ServerEvent::Kind>("kind");
        QTest::addColumn<QString>("transcript");

        using K = ServerEvent::Kind;
        // Interim text keeps its surrounding blanks; speech_final text is trimmed; chunk_final is
        // sorted as Interim.
        QTest::newRow("interim keeps blanks")
            << QByteArray(R"({"event":"interim_result","transcript":"  hi\n"})") << K::Interim << "  hi\n";
        QTest::newRow("chunk final") << QByteArray(R"({"event":"chunk_final","transcript":"a b"})") << K::Interim
                                     << "a b";
        QTest::newRow("speech final trimmed")
            << QByteArray(R"({"event":"speech_final","transcript":"  hi there\n"})") << K::SpeechFinal << "hi there";
        QTest::newRow("finalize result") << QByteArray(R"({"event":"finalize_result","transcript":"done"})")
                                         << K::FinalizeResult << "done";
        // A context event carries no transcript, so the column holds an empty string.
        QTest::newRow("context") << QByteArray(R"({"event":"context_updated","entities":["Ann","Bob"]})")
                                 << K::ContextUpdated << "";
        QTest::newRow("error") << QByteArray(R"({"event":"error","error":"E1","message":"broken"})") << K::Error << "";
        // An error without a message is Ignored rather than Error, so the user never sees an empty
        // error.
        QTest::newRow("error without message") << QByteArray(R"({"event":"error","error":"E1"})") << K::Ignored << "";
        // Members of the wrong type make the whole event Ignored; nothing is coerced.
        QTest::newRow("transcript of wrong type")
            << QByteArray(R"({"event":"speech_final","transcript":5})") << K::Ignored << "";
        QTest::newRow("entities not strings")
            << QByteArray(R"({"event":"context_updated","entities":[1]})") << K::Ignored << "";
        QTest::newRow("no event member") << QByteArray(R"({"transcript":"x"})") << K::Ignored << "";
        QTest::newRow("empty object") << QByteArray("{}") << K::Ignored << "";
        QTest::newRow("event not a string") << QByteArray(R"({"event":3})") << K::Ignored << "";
        // A well-formed event with an unrecognised name is Unknown, kept apart from Ignored
        // malformed ones.
        QTest::newRow("unknown event") << QByteArray(R"({"event":"bogus"})") << K::Unknown << "";
        // Valid JSON whose top level is not an object counts as NotJson, the same as text that
        // does not parse.
        QTest::newRow("array") << QByteArray("[1,2]") << K::NotJson << "";
        QTest::newRow("not JSON") << QByteArray("hello") << K::NotJson << "";
    }

    void serverEvents()
    {
        QFETCH(QByteArray, text);
        QFETCH(ServerEvent::Kind, kind);
        QFETCH(QString, transcript);
        const ServerEvent event = SpeechStreamFormat::parseServerEvent(text);
        QCOMPARE(event.kind, kind);
        QCOMPARE(event.transcript, transcript);
        // Entities and the error fields are checked only for their kinds, since just the "context"
        // and "error" rows carry them.
        if (event.kind == ServerEvent::Kind::ContextUpdated)
            QCOMPARE(event.entities, (QStringList{"Ann", "Bob"}));
        if (event.kind == ServerEvent::Kind::Error) {
            QCOMPARE(event.errorCode, QString("E1"));
            QCOMPARE(event.message, QString("broken"));
        }
    }

    void wordCount_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<int>("words");
        // Runs of spaces do not add words, so empty parts between blanks are not counted.
        QTest::newRow("two blanks between") << "hello  world" << 2;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("one") << "one" << 1;
        // Only spaces separate words: the tab and newline leave "tab\tand\nline" as one word.
        QTest::newRow("only blanks separate") << "tab\tand\nline" << 1;
    }

    void wordCount()
    {
        QFETCH(QString, transcript);
        QFETCH(int, words);
        QCOMPARE(SpeechStreamFormat::wordCount(transcript), words);
    }

    void endpointUrl_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("endpoint");
        // http becomes ws and https becomes wss. The path /ws/audio follows any prefix, and the
        // trailing slash of "/v2/" is not doubled.
        QTest::newRow("http") << "http://127.0.0.1:8787"
                              << "ws://127.0.0.1:8787/ws/audio";
        QTest::newRow("https with prefix") << "https://api.example.com/v2/"
                                           << "wss://api.example.com/v2/ws/audio";
    }

    void endpointUrl()
    {
        QFETCH(QString, backend);
        QFETCH(QString, endpoint);
        // The variable is read when endpointUrl is called, so each row's value takes effect at
        // once.
        qputenv("QUILLO_BACKEND_URL", backend.toUtf8());
        QCOMPARE(SpeechStreamFormat::endpointUrl().toString(), endpoint);
    }

    void finalizeFrameIsExact()
    {
        // The frame is compared byte for byte, so even a change in spacing or key order fails.
        QCOMPARE(QByteArray(SpeechStreamFormat::kFinalizeFrame), QByteArray(R"({"type":"Finalize"})"));
    }
};

// Runs under a QCoreApplication with no GUI, since none of these helpers needs windows or screens.
QTEST_GUILESS_MAIN(TestSpeechStreamFormat)
#include "tst_speechstreamformat.moc"
