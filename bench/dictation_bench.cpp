// dictation_bench [--seconds N] [--idle N]: one push-to-talk dictation with the hold key against the
// local stand-in, with a microphone fed in real time from the press on (4800-byte reads every 50 ms,
// as PulseAudio's pull mode hands them over at 48 kHz). Prints:
//   what the hold key costs when it is part of a chord (Right Ctrl+C): sockets, cues, context
//     reads, dictations and microphones left open (all should be 0);
//   the audio said between the press and the first frame sent (queued while the hold key was not
//     yet a dictation and the socket connected), and how much of it arrived;
//   capture-to-wire latency of the live frames (those captured after the first frame was sent):
//     from the feed that completes a 2048-frame buffer to that frame's arrival at the stand-in on
//     this machine (steady clock, both processes) - an upper bound of the time to leave the socket;
//   bytes captured versus received, and lost or duplicated samples;
//   release-to-paste (to the paste chord, through the text paster), and its overhead on top of the
//     server's answer;
//   CPU (user + system) as a share of one core while idle and while dictating.
// Runs the stand-in built with it (or QUILLO_STANDIN, or --standin PATH).
#include "BenchFigures.h"
#include "EventLoopWait.h"
#include "FakePlatform.h"
#include "StandinProcess.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "VoiceTestAudio.h"
#include "voice/DictationFakes.h"
#include "SpeechTranscriber.h"
#include "DictationContext.h"
#include "DictationController.h"
#include "SelectionCapture.h"
#include "TextPaster.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

qint64 steadyNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "quillo.*.info=false");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption secondsOption("seconds", "Length of the dictation.", "seconds", "60");
    QCommandLineOption idleOption("idle", "Length of the idle measurement.", "seconds", "10");
    QCommandLineOption standinOption("standin", "The stand-in executable.", "path");
    parser.addOptions({secondsOption, idleOption, standinOption});
    parser.process(app);
    const int seconds = parser.value(secondsOption).toInt();
    if (parser.isSet(standinOption))
        qputenv("QUILLO_STANDIN", parser.value(standinOption).toUtf8());

    StandinProcess standin;
    if (!standin.start()) {
        std::fprintf(stderr, "cannot start the stand-in: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    standin.exportServiceEnvironment();
    TemporaryDefaults defaults;
    defaults->setBool("isFnKeyEnabled", true);
    FakePlatform platform;
    const int rate = 48000;
    platform.fakeAudioInputs().rate = rate;

    // The user dictates into an editor; the paste goes out through the real text paster.
    platform.fakeWindows().addWindow(0x1200003, "Editor", "notes.txt");
    qint64 pastedNs = 0;
    QString pasted;
    platform.fakeKeys().onChord = [&](KeySynthesizer::Chord chord, bool) {
        if (chord != KeySynthesizer::Chord::Paste)
            return;
        pastedNs = steadyNs();
        pasted = platform.fakeClipboard().text();
    };
    ClipboardLoans loans{*platform.clipboard};
    SelectionCapture capture(platform, loans);
    TextPaster paster(platform, capture, loans);
    VoiceTest::CountingContext context(platform);
    VoiceTest::FakeDictationShell shell;
    DictationController controller(shell, paster, VoiceTest::services(platform, &context));
    int dictations = 0;
    QObject::connect(&controller, &DictationController::dictationStarted, [&] { ++dictations; });

    // Idle: the controller exists, nothing happens.
    const int idleSeconds = parser.value(idleOption).toInt();
    double cpu = cpuSeconds();
    runEventLoopFor(idleSeconds * 1000);
    const double idleShare = (cpuSeconds() - cpu) / idleSeconds;

    // Right Ctrl+C, again and again: the hold key goes down, the microphone hears a little, C goes
    // down (a chord), everything is let go.
    const int chords = 50;
    Samples chordMs;
    for (int i = 0; i < chords; ++i) {
        QElapsedTimer chord;
        chord.start();
        controller.handleVoiceKey(true);
        if (FakeAudioInput* early = platform.fakeAudioInputs().last())
            early->feed(VoiceTest::tone(0.05, rate));
        controller.cancelDictation();
        controller.handleVoiceKey(false);
        chordMs << chord.nsecsElapsed() / 1e6;
        runEventLoopFor(20);
    }
    runEventLoopFor(2 * Timings::current().dictationHoldAloneMs); // nothing put off comes later
    const QJsonArray chordConnections = VoiceTest::audioConnections(standin);
    std::printf("hold key in %d chords: sockets opened %lld, cues %lld, context reads %d, dictations %d,"
                " microphones left open %d (goal: all 0)\n",
        chords, static_cast<long long>(chordConnections.size()),
        static_cast<long long>(platform.fakeSoundOutput().playedNames().size()), context.reads, dictations,
        platform.fakeAudioInputs().activeCount());
    chordMs.print("hold key chord, press to dropped");
    if (!chordConnections.isEmpty() || dictations) {
        std::fprintf(stderr, "a chord started a dictation\n");
        return 1;
    }

    // The dictation: the microphone is fed from the press on, while the hold key is not yet a
    // dictation and while the socket connects; what it hears then goes out first.
    SpeechTranscriber* client = nullptr;
    qint64 firstSentNs = 0;
    QObject::connect(&controller, &DictationController::dictationStarted, [&] {
        client = controller.transcriptionViewModel()->transcriber();
        QObject::connect(client, &SpeechTranscriber::audioSent, [&] {
            if (!firstSentNs)
                firstSentNs = steadyNs();
        });
    });
    const qint64 pressNs = steadyNs();
    controller.handleVoiceKey(true);
    FakeAudioInput* mic = platform.fakeAudioInputs().last();
    if (!mic || !mic->isActive()) {
        std::fprintf(stderr, "the hold key did not open the microphone\n");
        return 1;
    }
    const int pieceBytes = 4800;
    const QByteArray audio = VoiceTest::tone(seconds, rate, 1000.0, 12000.0);
    QList<qint64> feedTimes;
    qsizetype offset = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    const qint64 pieceNs = qint64(pieceBytes / 2) * 1000000000LL / rate;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        // Catch up with real time: the reads a device would have delivered by now.
        while (offset < audio.size() && qint64(feedTimes.size()) * pieceNs <= clock.nsecsElapsed()) {
            feedTimes.append(steadyNs());
            mic->feed(audio.mid(offset, pieceBytes));
            offset += pieceBytes;
        }
        if (offset >= audio.size())
            pacer.stop();
    });
    cpu = cpuSeconds();
    QElapsedTimer dictating;
    dictating.start();
    pacer.start(int(pieceNs / 1000000));
    if (!waitUntil([&] { return client && client->isConnected(); }, 10000)) {
        std::fprintf(stderr, "the speech socket did not connect\n");
        return 1;
    }
    waitUntil([&] { return !pacer.isActive(); }, (seconds + 10) * 1000, 500); // rare checks: not our cost
    const double dictatingShare = (cpuSeconds() - cpu) / (dictating.nsecsElapsed() / 1e9);

    qint64 answerNs = 0;
    QObject::connect(client->socket(), &QWebSocket::textMessageReceived, [&] {
        if (!answerNs)
            answerNs = steadyNs();
    });
    platform.fakeClock().current = platform.fakeClock().current.addSecs(5);
    const qint64 releaseNs = steadyNs();
    controller.handleVoiceKey(false);
    if (!waitUntil([&] { return pastedNs != 0; }, 10000)) {
        std::fprintf(stderr, "nothing was pasted\n");
        return 1;
    }

    const QJsonObject connection = VoiceTest::audioConnections(standin).at(0).toObject();
    const QJsonArray frames = connection.value("frames").toArray();
    const QJsonArray arrivals = connection.value("arrivals").toArray();
    const QByteArray received = VoiceTest::recordedPcm(connection);
    Samples latenciesMs;
    qint64 frameEnd = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        frameEnd += frames[i].toInt();
        if (frames[i].toInt() != 4096)
            break; // the tail goes out on release, not when captured
        const qsizetype piece = (frameEnd - 1) / pieceBytes;
        // Frames captured before the first send waited in the queue by design: not latency.
        if (piece < feedTimes.size() && feedTimes[piece] > firstSentNs)
            latenciesMs << (arrivals[i].toDouble() - double(feedTimes[piece])) / 1e6;
    }
    qsizetype common = 0;
    while (common < std::min(received.size(), audio.size()) && received[common] == audio[common])
        ++common;
    // Everything fed before the first frame left: said between the press and the first send.
    qsizetype early = 0;
    for (qsizetype piece = 0; piece < feedTimes.size() && feedTimes[piece] <= firstSentNs; ++piece)
        early = std::min<qsizetype>(audio.size(), (piece + 1) * pieceBytes);

    std::printf("dictation of %d s at %d Hz, reads of %d bytes every %.0f ms\n", seconds, rate, pieceBytes,
        pieceNs / 1e6);
    std::printf("hold key: %lld samples said between the press and the first frame sent (%.1f ms later), %lld of"
                " them arrived in order: lost %lld (goal: 0)\n",
        static_cast<long long>(early / 2), (firstSentNs - pressNs) / 1e6,
        static_cast<long long>(std::min(common, early) / 2),
        static_cast<long long>((early - std::min(common, early)) / 2));
    std::printf("capture-to-wire latency of live frames (ms): median %.3f, p95 %.3f, max %.3f over %lld frames"
                " (goal: median < 10)\n",
        latenciesMs.median(), latenciesMs.quantile(0.95), latenciesMs.max(),
        static_cast<long long>(latenciesMs.size()));
    std::printf(
        "bytes captured %lld, received %lld, identical prefix %lld: lost or duplicated samples %lld (goal: 0)\n",
        static_cast<long long>(audio.size()), static_cast<long long>(received.size()), static_cast<long long>(common),
        static_cast<long long>((std::max(audio.size(), received.size()) - common) / 2));
    const double finalizeArrival = connection.value("finalizeArrival").toDouble();
    std::printf("release-to-paste %.2f ms: Finalize at the server after %.2f ms, its answer back after %.2f ms;"
                " overhead on top of the answer %.2f ms (goal: < 50)\n",
        (pastedNs - releaseNs) / 1e6, (finalizeArrival - double(releaseNs)) / 1e6, (answerNs - releaseNs) / 1e6,
        (pastedNs - answerNs) / 1e6);
    std::printf("CPU, share of one core: idle %.2f %%, dictating %.2f %% (goal: < 5 %%)\n", idleShare * 100,
        dictatingShare * 100);
    std::printf("pasted %lld characters\n", static_cast<long long>(pasted.size()));
    return 0;
}
