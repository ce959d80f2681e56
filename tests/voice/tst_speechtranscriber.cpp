/*
 * Drives SpeechTranscriber end to end with audio pushed through FakeAudioInput objects, which
 * FakePlatform's factory creates on each start. The server side is mostly the m_standin endpoint
 * process, and in two tests a bare local QWebSocketServer or QTcpServer. For each test, init
 * points the backend URL environment variable at the endpoint, resets it and builds a fresh
 * FakePlatform. A test then starts a client, feeds PCM and finalizes through finalizeAndWait.
 * Checks read what the endpoint recorded for each connection (config JSON, frame sizes, raw PCM,
 * text messages, Finalize count) and what RecordingDelegate collected (levels, errors,
 * transcripts).
 */
#include "DictationFakes.h"
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "VoiceTestSupport.h"
#include "SpeechTranscriber.h"
#include "VocabularyManager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QTest>

using VoiceTest::RecordingDelegate;
using Result = std::optional<std::optional<QString>>;
// Registered so std::optional<QString> can be a QTest data column and be read back with QFETCH in
// serverAnswers.
Q_DECLARE_METATYPE(std::optional<QString>)

// The streaming client against the stand-in speech endpoint, with audio fed through the capture
// seam (a fake microphone in front of the real re-chunking tap).
class TestSpeechTranscriber : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    // initTestCase writes the default language through it, which is why the config checks expect
    // "English" and "en".
    TemporaryDefaults m_defaults;
    // Rebuilt in init so each test starts with an empty microphone list and no played sounds or
    // clipboard changes.
    std::unique_ptr<FakePlatform> m_platform;
    // Handed to every client. Of these keys, only appName is checked in the configuration the
    // server receives.
    const QHash<QString, QString> m_context{{"appName", "Editor"}, {"windowName", "notes"},
        {"inputSource", "English (US)"}, {"allWindowNames", "Editor: notes"}};

    FakeAudioInputFactory& mics() { return m_platform->fakeAudioInputs(); }

    // The last slice may be shorter than piece, because mid clamps at the end. Small odd pieces
    // make the re-chunking tap join writes across 4096-byte boundaries.
    static void feedInPieces(FakeAudioInput* mic, const QByteArray& pcm, int piece)
    {
        for (qsizetype offset = 0; offset < pcm.size(); offset += piece)
            mic->feed(pcm.mid(offset, piece));
    }

    // The outer optional of Result records that the callback ran, and the inner one is the
    // transcript or its absence. A second call fails the QVERIFY inside the lambda because result
    // is already set.
    static void finalizeAndWait(SpeechTranscriber& client, Result& result)
    {
        client.finalize([&result](const std::optional<QString>& transcript) {
            QVERIFY(!result.has_value()); // exactly once
            result = transcript;
        });
        QTRY_VERIFY(result.has_value());
    }

private slots:
    // Runs once for the whole class: the endpoint process, the fast timings and the vocabulary
    // stay in place for every test. The two words are expected back comma-joined in the order they
    // were added.
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        Timings::setCurrent(Timings::fast());
        m_defaults->setString("default_language", "English");
        VocabularyManager vocabulary;
        vocabulary.addWord("Quillo");
        vocabulary.addWord("New York");
    }

    void init()
    {
        // Set again before every test because several tests point it at an unreachable URL or at a
        // local server of their own.
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        QVERIFY(m_standin.reset());
        m_platform = std::make_unique<FakePlatform>();
    }

    // Each row pairs a capture rate with a write size. At 16-bit mono a 2 s tone is 4 × rate
    // bytes, for example 192000 bytes at 48 kHz.
    void toneArrivesExactlyAsCaptured_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("piece");
        QTest::newRow("48 kHz, pull-mode reads") << 48000 << 4800;
        QTest::newRow("44.1 kHz, small odd writes") << 44100 << 75;
        QTest::newRow("16 kHz, whole buffers") << 16000 << 4096;
    }

    void toneArrivesExactlyAsCaptured()
    {
        QFETCH(int, rate);
        QFETCH(int, piece);
        mics().rate = rate;
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        RecordingDelegate delegate;
        client.setDelegate(&delegate);
        QVERIFY(!client.startTranscription());
        // A QPointer, so the later isActive checks are skipped rather than crashing if the client
        // has deleted the microphone.
        QPointer<FakeAudioInput> mic = mics().last(); // the client releases it after the session
        QVERIFY(mic && mic->isActive());

        const QByteArray fed = VoiceTest::tone(2.0, rate);
        const qsizetype early = rate; // half a second captured before the socket is up is queued
        // rate bytes is half a second of 16-bit mono. Feeding it right after start, before the
        // event loop has run, means it must wait in the queue until the socket is up.
        feedInPieces(mic, fed.left(early), piece);
        // Feeding is synchronous and the socket has had no event-loop turn yet, so it cannot be
        // connected here.
        QVERIFY(!client.isConnected());
        QTRY_VERIFY(client.isConnected());
        feedInPieces(mic, fed.mid(early), piece);
        Result result;
        finalizeAndWait(client, result);
        QCOMPARE(*result, std::optional<QString>("Hello from the stand-in."));
        QVERIFY(!mic || !mic->isActive());

        const QJsonArray connections = VoiceTest::audioConnections(m_standin);
        QCOMPARE(connections.size(), 1);
        const QJsonObject connection = connections[0].toObject();
        const QJsonObject config = connection.value("config").toObject();
        QVERIFY2(connection.value("configValid").toBool(), qPrintable(connection.value("configError").toString()));
        QCOMPARE(config.value("sample_rate").toInt(), rate);
        QCOMPARE(config.value("channels").toInt(), 1);
        QCOMPARE(config.value("language").toString(), QString("en"));
        QCOMPARE(config.value("languageCode").toString(), QString("English"));
        QCOMPARE(config.value("vocabulary").toString(), QString("Quillo,New York"));
        QCOMPARE(config.value("appName").toString(), QString("Editor"));
        // The device id sent must be the one derived from the fake machine id.
        QCOMPARE(config.value("device_id").toString(), *deviceIdentifier(m_platform->fakeMachineId()));
        QCOMPARE(m_platform->fakeSoundOutput().playedNames(), QStringList{"start_sound"});

        // Every frame but the tail holds 2048 frames; the tail goes out as it is.
        const QJsonArray frames = connection.value("frames").toArray();
        // Counted in bytes, with 4096 bytes per 2048-frame chunk. At 48 kHz: 192000 = 46 × 4096 +
        // 3584, giving 47 frames with a 3584-byte tail. At 44.1 kHz: 176400 leaves a 272-byte
        // tail. At 16 kHz: 64000 leaves 2560.
        const int tail = int(fed.size() % 4096);
        QCOMPARE(frames.size(), int(fed.size() / 4096) + (tail ? 1 : 0));
        for (int i = 0; i + 1 < frames.size(); ++i)
            QCOMPARE(frames[i].toInt(), 4096);
        QCOMPARE(frames.last().toInt(), tail ? tail : 4096);

        const QByteArray received = VoiceTest::recordedPcm(connection);
        QCOMPARE(received.size(), fed.size());
        // Byte equality shows that the queued first half and the live second half arrive in order,
        // with nothing lost or repeated.
        QVERIFY(received == fed);
        // A second check on the decoded content: the received bytes, read at the configured rate,
        // must still be a 1 kHz tone within 10 Hz.
        const double frequency = VoiceTest::measuredFrequency(received, config.value("sample_rate").toInt());
        QVERIFY2(qAbs(frequency - 1000.0) <= 10.0, qPrintable(QString::number(frequency)));

        const QJsonArray texts = connection.value("texts").toArray();
        // Finalize must be the last text the client sent on the connection.
        QCOMPARE(texts.last().toString(), QString(R"({"type":"Finalize"})"));
        QVERIFY(!delegate.levels.isEmpty());
        QVERIFY(delegate.levels.first() > 0.2f && delegate.levels.first() < 0.5f); // half-scale sine: 0.32
    }

    void reconnectResendsConfigurationThenQueuedAudio()
    {
        // The endpoint drops the first connection after its tenth frame, which forces exactly one
        // reconnect.
        QVERIFY(m_standin.control("audio", QJsonObject{{"closeAfterFrames", 10}}));
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        RecordingDelegate delegate;
        client.setDelegate(&delegate);
        QVERIFY(!client.startTranscription());
        FakeAudioInput* mic = mics().last();
        QTRY_VERIFY(client.isConnected());

        const QByteArray fed = VoiceTest::tone(2.0, 48000);
        qsizetype offset = 0;
        const auto feed = [&](qsizetype bytes) {
            feedInPieces(mic, fed.mid(offset, bytes), 4800);
            offset += bytes;
        };
        // The spy is attached before feeding so the disconnect signal caused by the tenth frame
        // cannot be missed.
        QSignalSpy connection(&client, &SpeechTranscriber::connectedChanged);
        feed(10 * 4096); // the server closes with 1011 on the tenth frame
        // Back here as soon as the socket drops, before the reconnect attempt runs.
        QVERIFY(connection.wait());
        QCOMPARE(connection.last().at(0).toBool(), false);
        QVERIFY(client.isRecording());
        // 12 × 4096 + 100 bytes fed while disconnected, ending off a chunk boundary. This is only
        // part of the 2 s tone (192000 bytes), so the queue bound is not reached.
        feed(12 * 4096 + 100); // captured while the socket is down
        QTRY_VERIFY(client.isConnected());
        feed(fed.size() - offset);
        Result result;
        finalizeAndWait(client, result);
        QVERIFY(result->has_value());
        QVERIFY(delegate.errors.isEmpty());

        const QJsonArray connections = VoiceTest::audioConnections(m_standin);
        // Two connections, each opened with a valid configuration before any audio. Joined in
        // order, their PCM equals the tone.
        QCOMPARE(connections.size(), 2);
        QByteArray received;
        for (const QJsonValue& value : connections) {
            const QJsonObject audio = value.toObject();
            QVERIFY(audio.value("configValid").toBool());
            QVERIFY(!audio.value("audioBeforeConfig").toBool());
            received += VoiceTest::recordedPcm(audio);
        }
        QCOMPARE(connections[0].toObject().value("frames").toArray().size(), 10);
        QCOMPARE(received.size(), fed.size());
        QVERIFY(received == fed); // no gap, no duplicate
    }

    // failingBuffer is the first 4096-byte buffer expected to trip the bound. At 16 kHz that is 40
    // × 4096 = 163840 bytes, or 5.12 s of 16-bit mono. At 48 kHz it is 120 × 4096 = 491520 bytes,
    // also 5.12 s. At 44.1 kHz, 110 buffers (about 5.11 s) pass and 111 (about 5.16 s) fail.
    void queueIsBoundedByDuration_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("failingBuffer"); // 5.12 s of audio
        QTest::newRow("16 kHz") << 16000 << 40;
        QTest::newRow("44.1 kHz") << 44100 << 111;
        QTest::newRow("48 kHz") << 48000 << 120;
    }

    void queueIsBoundedByDuration()
    {
        QFETCH(int, rate);
        QFETCH(int, failingBuffer);
        // An unreachable endpoint keeps every buffer in the queue, so only the duration bound
        // decides.
        qputenv("QUILLO_BACKEND_URL", StandinProcess::unreachableUrl().toString().toUtf8());
        mics().rate = rate;
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        RecordingDelegate delegate;
        client.setDelegate(&delegate);
        QVERIFY(!client.startTranscription());
        QPointer<FakeAudioInput> mic = mics().last(); // the client releases it after the session
        for (int buffer = 1; buffer < failingBuffer; ++buffer)
            mic->feed(QByteArray(4096, 0));
        QVERIFY(delegate.errors.isEmpty());
        // The one buffer that crosses the bound ends the session: there is a single error with
        // code -4, recording stops and the microphone is released.
        mic->feed(QByteArray(4096, 0));
        QCOMPARE(delegate.errors.size(), 1);
        QCOMPARE(delegate.errors[0].code, -4);
        QCOMPARE(delegate.errors[0].details, QString("Server appears to be down - too many queued chunks"));
        QVERIFY(!client.isRecording());
        QVERIFY(!mic || !mic->isActive());
    }

    // Each row gives the endpoint a scenario, the error details expected at the delegate, the
    // transcript finalize must deliver, and how many Finalize messages the endpoint should count.
    void serverAnswers_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<QStringList>("errorDetails");
        QTest::addColumn<std::optional<QString>>("finalTranscript");
        QTest::addColumn<int>("finalizeFrames");

        // None of these six messages is acted on: there is no error and no transcript, and the
        // normal Finalize reply still completes the session.
        QTest::newRow("malformed and unknown events are ignored")
            << QJsonObject{{"sendOnConnect",
                   QJsonArray{"not json", "[1,2]", R"({"event":"bogus"})", R"({"transcript":"x"})",
                       R"({"event":"error","error":"E"})", R"({"event":"speech_final","transcript":5})"}}}
            << QStringList() << std::optional<QString>("Hello from the stand-in.") << 1;
        QTest::newRow("error event is reported, the session goes on")
            << QJsonObject{{"errorAfterFrames", 2}, {"errorMessage", "Quota exceeded"}} << QStringList{"Quota exceeded"}
            << std::optional<QString>("Hello from the stand-in.") << 1;
        // With no reply, finalize answers with an empty optional and the delegate receives no
        // transcript.
        QTest::newRow("Finalize never answered")
            << QJsonObject{{"finalizeReply", "none"}} << QStringList() << std::optional<QString>() << 1;
        // A speech_final that arrives before the release is held. Finalize then completes from it,
        // trimmed, without sending a Finalize message, so finalizeFrames is 0.
        QTest::newRow("held final completes without Finalize")
            << QJsonObject{{"speechFinalAfterFrames", 1}, {"transcript", "  held final \n"}} << QStringList()
            << std::optional<QString>("held final") << 0;
        QTest::newRow("speech_final answers Finalize")
            << QJsonObject{{"finalizeReply", "speech_final"}} << QStringList()
            << std::optional<QString>("Hello from the stand-in.") << 1;
    }

    void serverAnswers()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(QStringList, errorDetails);
        QFETCH(std::optional<QString>, finalTranscript);
        QFETCH(int, finalizeFrames);
        QVERIFY(m_standin.control("audio", scenario));
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        RecordingDelegate delegate;
        client.setDelegate(&delegate);
        QVERIFY(!client.startTranscription());
        QPointer<FakeAudioInput> mic = mics().last(); // the client releases it after the session
        QTRY_VERIFY(client.isConnected());
        for (int i = 0; i < 3; ++i)
            mic->feed(QByteArray(4096, 1));
        // Whatever the server sent so far has arrived once it has recorded the third frame.
        QTRY_COMPARE(VoiceTest::audioConnections(m_standin)[0].toObject().value("frames").toArray().size(), 3);
        QTRY_COMPARE(delegate.errors.size(), errorDetails.size());

        Result result;
        finalizeAndWait(client, result);
        QCOMPARE(*result, finalTranscript);
        QStringList details;
        for (const TranscriberError& error : std::as_const(delegate.errors)) {
            // Every reported server error in these scenarios carries code -1.
            QCOMPARE(error.code, -1);
            details << error.details;
        }
        QCOMPARE(details, errorDetails);
        QVERIFY(!mic || !mic->isActive());
        // Polled, since the endpoint may count the Finalize after the client has already answered.
        QTRY_COMPARE(VoiceTest::audioConnections(m_standin)[0].toObject().value("finalizes").toInt(), finalizeFrames);
        if (finalTranscript)
            QCOMPARE(delegate.transcripts.last(), *finalTranscript);
        else
            QVERIFY(delegate.transcripts.isEmpty());
    }

    // An error that ends the session after the release (the owner stops it) still answers the
    // finalize, once and with nothing: its owner keeps the dictation until it hears back.
    void stopWhileAwaitingTheFinalAnswersTheFinalize()
    {
        // The endpoint never answers Finalize, so the client stays waiting for the final
        // transcript until it is stopped.
        QVERIFY(m_standin.control("audio", QJsonObject{{"finalizeReply", "none"}}));
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        QVERIFY(!client.startTranscription());
        QTRY_VERIFY(client.isConnected());
        mics().last()->feed(QByteArray(4096, 1));
        int answers = 0;
        Result result;
        client.finalize([&](const std::optional<QString>& transcript) {
            ++answers;
            result = transcript;
        });
        QVERIFY(client.isWaitingForFinal());
        client.stopTranscription();
        // stopTranscription answers the pending finalize synchronously, with no transcript.
        QCOMPARE(answers, 1);
        QCOMPARE(*result, std::optional<QString>());
        QTRY_VERIFY(!client.isCleaningUp());
        // Waits twice the finalize time-out to show the timer, if still armed, adds no second
        // answer.
        QTest::qWait(2 * Timings::current().dictationFinalizeWaitMs); // the finalize time-out does not answer again
        QCOMPARE(answers, 1);
    }

    void startFailuresLeaveTheClientIdle_data()
    {
        QTest::addColumn<bool>("hasDevice");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("description");
        QTest::newRow("no microphone") << false << true << "No microphone was found.";
        QTest::newRow("microphone cannot be opened") << true << false << "The microphone could not be opened.";
    }

    // Each failed start returns an error, leaves the client not recording with no active
    // microphone and no socket, and does not block a later start on the same object.
    void startFailuresLeaveTheClientIdle()
    {
        QFETCH(bool, hasDevice);
        QFETCH(bool, opens);
        QFETCH(QString, description);
        mics().hasDevice = hasDevice;
        mics().failStart = !opens;
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        const auto error = client.startTranscription();
        QVERIFY(error.has_value());
        QCOMPARE(error->localizedDescription, description);
        QVERIFY(!client.isRecording());
        // activeCount 0 covers both rows: with no device none was opened, and one that failed to
        // open is not left active.
        QCOMPARE(mics().activeCount(), 0);
        QVERIFY(!client.socket());

        mics().hasDevice = true; // a microphone appears: the same client starts
        mics().failStart = false;
        QVERIFY(!client.startTranscription());
        QVERIFY(client.isRecording());
    }

    // A microphone that goes away or stops being the default one is replaced mid-dictation: the
    // session, its socket and what was sent stay, and the new device is asked for the rate the
    // server was told. Without another microphone the dictation goes on without audio and its
    // release still delivers the transcript.
    void microphoneChangeKeepsTheDictation_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<bool>("anotherMicrophone");
        QTest::newRow("unplugged, another microphone") << true << true;
        QTest::newRow("a new default microphone") << false << true;
        QTest::newRow("unplugged, none left") << true << false;
    }
    void microphoneChangeKeepsTheDictation()
    {
        QFETCH(bool, unplug);
        QFETCH(bool, anotherMicrophone);
        // The endpoint answers Finalize with finalize_result, which still yields the usual
        // transcript.
        QVERIFY(m_standin.control("audio", QJsonObject{{"finalizeReply", "finalize_result"}}));
        mics().rate = 48000;
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        RecordingDelegate delegate;
        client.setDelegate(&delegate);
        QVERIFY(!client.startTranscription());
        QPointer<FakeAudioInput> first = mics().last();
        QTRY_VERIFY(client.isConnected());
        const QByteArray before(3 * 4096, 1);
        const QByteArray after(2 * 4096, 2);
        first->feed(before);

        // Devices created from here on report 16 kHz. The test checks that the replacement is
        // still opened at 48000, the rate already sent to the server.
        mics().rate = 16000; // the other device's own rate
        mics().hasDevice = anotherMicrophone;
        QSignalSpy captureStopped(&client, &SpeechTranscriber::captureStopped);
        if (unplug)
            first->loseDevice();
        else
            first->switchDefault();
        if (anotherMicrophone) {
            // Polled, since the replacement is created after the loss or default switch is
            // handled.
            QTRY_COMPARE(mics().created.size(), 2);
            FakeAudioInput* second = mics().last();
            QVERIFY(second->isActive());
            QCOMPARE(second->rate, 48000);
            QVERIFY(!first || !first->isActive());
            second->feed(after);
        } else {
            // With no device left, capture stops but the session stays recording, and finalize
            // still answers with the transcript.
            QVERIFY(captureStopped.wait());
            QCOMPARE(mics().activeCount(), 0);
        }
        QVERIFY(client.isRecording());

        Result result;
        finalizeAndWait(client, result);
        QCOMPARE(*result, std::optional<QString>("Hello from the stand-in."));
        QVERIFY(delegate.errors.isEmpty());
        const QJsonArray connections = VoiceTest::audioConnections(m_standin);
        QCOMPARE(connections.size(), 1);
        const QJsonObject connection = connections[0].toObject();
        QCOMPARE(connection.value("config").toObject().value("sample_rate").toInt(), 48000);
        // Only audio from the live microphone reaches the server: the before bytes, then the after
        // bytes if a replacement was fed. The single connection shows the socket survived the
        // change.
        QVERIFY(VoiceTest::recordedPcm(connection) == before + (anotherMicrophone ? after : QByteArray()));
        // Restored because the factory lives until the next init and the last row clears it.
        mics().hasDevice = true;
    }

    // A server message is taken up to a bound; a larger one is refused from its header: the
    // connection is closed as too big (1009) without its body being read or parsed, and the
    // recording goes on over a new connection.
    void oversizedServerMessageIsRefused_data()
    {
        QTest::addColumn<int>("transcriptBytes");
        QTest::addColumn<bool>("taken");
        // 200 KiB of text is accepted whole. 2 MiB is refused.
        QTest::newRow("a long transcript within the bound") << 200 * 1024 << true;
        QTest::newRow("2 MB") << 2 * 1024 * 1024 << false;
    }
    void oversizedServerMessageIsRefused()
    {
        QFETCH(int, transcriptBytes);
        QFETCH(bool, taken);
        // A bare server in place of m_standin, so the reply size and the close code the client
        // sends can be observed directly.
        QWebSocketServer server(QStringLiteral("speech"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QWebSocket*> peers;
        QList<QWebSocketProtocol::CloseCode> closes;
        const QString message = QStringLiteral(R"({"event":"speech_final","transcript":"%1"})")
                                    .arg(QString(transcriptBytes, QLatin1Char('a')));
        connect(&server, &QWebSocketServer::newConnection, &server, [&] {
            QWebSocket* peer = server.nextPendingConnection();
            const bool first = peers.isEmpty();
            peers << peer;
            // Records each peer's close code when it disconnects. The refused case expects
            // CloseCodeTooMuchData, which is 1009.
            connect(peer, &QWebSocket::disconnected, peer, [&closes, peer] { closes << peer->closeCode(); });
            // The first connection answers the configuration with the message.
            if (first)
                connect(peer, &QWebSocket::textMessageReceived, peer,
                    [peer, message] { peer->sendTextMessage(message); });
        });
        qputenv("QUILLO_BACKEND_URL", QString("http://127.0.0.1:%1").arg(server.serverPort()).toUtf8());
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        RecordingDelegate delegate;
        client.setDelegate(&delegate);
        QVERIFY(!client.startTranscription());
        if (taken) {
            QTRY_COMPARE_WITH_TIMEOUT(delegate.transcripts.size(), 1, 10000);
            // Full length shows the large transcript was delivered without truncation.
            QCOMPARE(delegate.transcripts.first().size(), transcriptBytes);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(closes.size(), 1, 10000);
            QCOMPARE(closes.first(), QWebSocketProtocol::CloseCodeTooMuchData);
            QTRY_COMPARE_WITH_TIMEOUT(peers.size(), 2, 10000); // the recording reconnects
            QVERIFY(delegate.transcripts.isEmpty());
            QVERIFY(client.isRecording());
        }
        // Stopped before the server and peers go out of scope, and before the peer sockets are
        // deleted.
        client.stopTranscription();
        qDeleteAll(peers);
    }

    // The opening handshake is timed here (the socket has no deadline of its own): a server that
    // accepts the connection and never answers is left, and another attempt follows.
    void unansweredOpeningIsRetried()
    {
        // Accepts TCP connections but never answers the WebSocket handshake.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> accepted;
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            // Keeps every accepted socket so the count shows repeated attempts.
            while (QTcpSocket* peer = silent.nextPendingConnection())
                accepted << peer;
        });
        qputenv("QUILLO_BACKEND_URL", QString("http://127.0.0.1:%1").arg(silent.serverPort()).toUtf8());
        Timings timings = Timings::fast();
        // A 100 ms open time-out gives several attempts within the 10 s wait.
        timings.dictationOpenTimeoutMs = 100;
        Timings::setCurrent(timings);
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        QVERIFY(!client.startTranscription());
        // Two accepted connections mean the first handshake was abandoned and retried, while
        // recording continued.
        QTRY_VERIFY_WITH_TIMEOUT(accepted.size() >= 2, 10000);
        QVERIFY(!client.isConnected());
        QVERIFY(client.isRecording());
        client.stopTranscription();
        // Timings are process-wide and init does not reset them, so the fast set is put back for
        // the tests that follow.
        Timings::setCurrent(Timings::fast());
    }

    // Every final transcript adds its words to the dashboard's counters; the dictation counts once.
    void everyFinalAddsItsWords()
    {
        // The endpoint sends two finals at once on connect: three words, then two words with extra
        // spaces.
        QVERIFY(m_standin.control("audio",
            QJsonObject{{"sendOnConnect",
                QJsonArray{R"({"event":"speech_final","transcript":"one two three"})",
                    R"({"event":"speech_final","transcript":" four  five "})"}}}));
        VoiceTest::RecordingCounters counters;
        DictationServices services = VoiceTest::services(*m_platform);
        // The counters are swapped in after the shared services are built, so only this client
        // reports to them.
        services.counters = &counters;
        SpeechTranscriber client(m_context, services);
        RecordingDelegate delegate;
        client.setDelegate(&delegate);
        QVERIFY(!client.startTranscription());
        QTRY_COMPARE(delegate.transcripts.size(), 2);
        Result result;
        finalizeAndWait(client, result);
        // finalize delivers the latest final. It is trimmed at the ends, with the inner double
        // space kept.
        QCOMPARE(*result, std::optional<QString>("four  five"));
        // Expected in this order: a dictation call carrying the first final's 3 words, then a
        // words call carrying the second final's 2 words.
        QTRY_COMPARE(counters.calls, QStringList({"dictation 3", "words 2"}));
    }

    void startDuringCleanupIsRefused()
    {
        SpeechTranscriber client(m_context, VoiceTest::services(*m_platform));
        QVERIFY(!client.startTranscription());
        // A second start while running returns no error and opens no second microphone.
        QVERIFY(!client.startTranscription()); // running: no effect
        QCOMPARE(mics().created.size(), 1);
        client.stopTranscription();
        QCOMPARE(mics().activeCount(), 0); // released at once
        // Between the stop and the end of cleanup, a start is refused with code -7 and opens
        // nothing.
        const auto refused = client.startTranscription();
        QVERIFY(refused.has_value());
        QCOMPARE(refused->code, -7);
        QCOMPARE(refused->localizedDescription, QString("Previous session cleanup in progress"));
        QTRY_VERIFY(!client.isCleaningUp());
        QVERIFY(!client.startTranscription());
        QCOMPARE(mics().activeCount(), 1);
    }
};

// No GUI application object is needed: this test creates no widgets or windows.
QTEST_GUILESS_MAIN(TestSpeechTranscriber)
#include "tst_speechtranscriber.moc"
