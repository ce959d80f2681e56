// The real microphone path under the private desktop's sound server: a sox tone played into the
// "mic_feed" sink reaches the fake microphone, is captured by Qt Multimedia, re-chunked and
// streamed to the stand-in speech endpoint. Timing through the null sink is irregular, so this
// only checks what arrives, never when.
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "QtAudioInput.h"
#include "StandinProcess.h"
#include "VoiceTestAudio.h"
#include "SpeechTranscriber.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

class LevelLog : public SpeechTranscriberDelegate {
public:
    void didReceiveTranscript(const QString&) override {}
    void didFailWithError(const TranscriberError& error) override { errors << error.localizedDescription; }
    void didUpdateAudioLevel(float level) override { levels << level; }
    // The tone was heard and has been over for a while.
    bool toneHeardAndEnded() const
    {
        // Index of the last reading equal to the peak. The empty check keeps max_element off an
        // empty list, where dereferencing its result would be undefined.
        const qsizetype loud = levels.lastIndexOf(
            levels.isEmpty() ? 0.0f : *std::max_element(levels.begin(), levels.end()));
        // Holds only when the peak passed 0.1, more than 12 readings came after its last
        // occurrence, and the newest reading is below 0.01. For example, 40 readings peaking at
        // index 20 leave 20 later readings, enough to count as ended.
        return !levels.isEmpty() && *std::max_element(levels.begin(), levels.end()) > 0.1f && levels.size() - loud > 12
            && levels.last() < 0.01f;
    }
    QList<float> levels;
    QStringList errors;
};

} // namespace

class TestVoiceCapture : public QObject {
    Q_OBJECT

private slots:
    void toneThroughTheSoundServerArrivesInWholeBuffers()
    {
        StandinProcess standin;
        QVERIFY2(standin.start(), qPrintable(standin.errorString()));
        standin.exportServiceEnvironment();
        const QByteArray source = qgetenv("QUILLO_E2E_MIC_SOURCE");
        const QString sink = qEnvironmentVariable("QUILLO_E2E_MIC_SINK");
        QVERIFY2(!source.isEmpty() && !sink.isEmpty(), "run under tests/e2e/session.sh");
        // The session's fake microphone source is put in the environment before the audio input
        // factory is made.
        qputenv("QUILLO_AUDIO_INPUT", source);
        TemporaryDefaults defaults;
        QtAudioInputFactory microphones;
        QVERIFY(microphones.hasInputDevice());

        QTemporaryDir dir;
        const QString tone = dir.filePath("tone.wav");
        // Writes a 1.5 second, 48 kHz, mono, 16-bit, 1000 Hz sine at half volume; sox must exit
        // with 0.
        QVERIFY(QProcess::execute("sox",
                    {"-n", "-r", "48000", "-c", "1", "-b", "16", tone, "synth", "1.5", "sine", "1000", "vol", "0.5"})
            == 0);

        DictationServices services;
        services.microphones = &microphones;
        SpeechTranscriber client({{"appName", "e2e"}}, services);
        LevelLog log;
        client.setDelegate(&log);
        // Passes only when the call's result does not convert to true, so an empty result counts
        // as a successful start.
        QVERIFY(!client.startTranscription());
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
        QProcess player;
        player.start("paplay", {"-d", sink, tone});
        QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 20000);
        QCOMPARE(player.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(log.toneHeardAndEnded(), 20000);

        // The outer optional records that the callback ran, and the inner one whether it carried a
        // transcript.
        std::optional<std::optional<QString>> result;
        client.finalize([&](const std::optional<QString>& transcript) { result = transcript; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QVERIFY(result->has_value());
        QVERIFY2(log.errors.isEmpty(), qPrintable(log.errors.join("; ")));

        const QJsonObject connection = VoiceTest::audioConnections(standin).at(0).toObject();
        const QJsonObject config = connection.value("config").toObject();
        QCOMPARE(config.value("channels").toInt(), 1);
        QCOMPARE(config.value("sample_rate").toInt(), client.sampleRate());
        const QJsonArray frames = connection.value("frames").toArray();
        QVERIFY(frames.size() > 10);
        // Every frame but the last must be exactly 4096, so the capture was cut into whole
        // buffers. Only the final frame may be short, and it must be between 1 and 4096.
        for (int i = 0; i + 1 < frames.size(); ++i)
            QCOMPARE(frames[i].toInt(), 4096);
        QVERIFY(frames.last().toInt() > 0 && frames.last().toInt() <= 4096);
        const QByteArray pcm = VoiceTest::recordedPcm(connection);
        const double frequency = VoiceTest::measuredFrequency(pcm, client.sampleRate(), 2000);
        // The recorded tone must measure within 10 Hz of the 1000 Hz that sox wrote.
        QVERIFY2(std::abs(frequency - 1000.0) <= 10.0, qPrintable(QString::number(frequency)));
    }
};

QTEST_GUILESS_MAIN(TestVoiceCapture)
#include "tst_voice_capture_x11.moc"
