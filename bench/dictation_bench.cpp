// dictation_bench [--seconds N] [--idle N]: one push-to-talk dictation against the local stand-in,
// with a microphone fed in real time (4800-byte reads every 50 ms, as PulseAudio's pull mode hands
// them over at 48 kHz). Prints:
//   capture-to-wire latency: from the feed that completes a 2048-frame buffer to that frame's
//     arrival at the stand-in on this machine (steady clock, both processes) - an upper bound of the
//     time to leave the socket;
//   bytes captured versus received, and lost or duplicated samples;
//   release-to-paste, and its overhead on top of the server's answer;
//   CPU (user + system) as a share of one core while idle and while dictating.
// Runs the stand-in built with it (or QUILLO_STANDIN, or --standin PATH).
#include "FakePlatform.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "StandinProcess.h"
#include "DeepgramTranscriber.h"
#include "DictationController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cmath>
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

QByteArray tone(qsizetype frames, int rate)
{
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (qsizetype i = 0; i < frames; ++i)
        out[i] = qToLittleEndian(qint16(std::lround(12000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / rate))));
    return pcm;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits in the event loop (checking every few milliseconds, without spinning).
bool waitUntil(const std::function<bool()>& done, int ms, int checkEveryMs = 1)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start(checkEveryMs);
    if (!done())
        loop.exec();
    return done();
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5))];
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
    else if (qEnvironmentVariableIsEmpty("QUILLO_STANDIN"))
        qputenv("QUILLO_STANDIN", QUILLO_STANDIN_PATH);

    StandinProcess standin;
    if (!standin.start()) {
        std::fprintf(stderr, "cannot start the stand-in: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    qputenv("QUILLO_BACKEND_URL", standin.url().toString().toUtf8());
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("Quillo.conf"));
    UserDefaults::setStandard(&defaults);
    defaults.setBool("isFnKeyEnabled", true);
    FakePlatform platform;
    Platform::setInstance(&platform);
    const int rate = 48000;
    platform.fakeAudioInputs().rate = rate;

    qint64 pastedNs = 0;
    QString pasted;
    DictationController::Hooks hooks;
    hooks.paste = [&](const QString& text) {
        pastedNs = steadyNs();
        pasted = text;
    };
    DictationController controller(hooks);

    // Idle: the controller exists, nothing happens.
    const int idleSeconds = parser.value(idleOption).toInt();
    double cpu = cpuSeconds();
    runFor(idleSeconds * 1000);
    const double idleShare = (cpuSeconds() - cpu) / idleSeconds;

    controller.handleVoiceKey(true);
    DeepgramTranscriber* client = controller.transcriptionViewModel()->transcriber();
    if (!waitUntil([&] { return client->isConnected(); }, 10000)) {
        std::fprintf(stderr, "the speech socket did not connect\n");
        return 1;
    }
    FakeAudioInput* mic = platform.fakeAudioInputs().last();
    const int pieceBytes = 4800;
    const QByteArray audio = tone(qsizetype(seconds) * rate, rate);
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

    const QJsonObject connection = standin.state("audio").value("connections").toArray().at(0).toObject();
    const QJsonArray frames = connection.value("frames").toArray();
    const QJsonArray arrivals = connection.value("arrivals").toArray();
    const QByteArray received = QByteArray::fromBase64(connection.value("pcm").toString().toLatin1());
    QList<double> latenciesMs;
    qint64 frameEnd = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        frameEnd += frames[i].toInt();
        if (frames[i].toInt() != 4096)
            break; // the tail goes out on release, not when captured
        const qsizetype piece = (frameEnd - 1) / pieceBytes;
        if (piece < feedTimes.size())
            latenciesMs << (arrivals[i].toDouble() - double(feedTimes[piece])) / 1e6;
    }
    qsizetype common = 0;
    while (common < std::min(received.size(), audio.size()) && received[common] == audio[common])
        ++common;

    std::printf("dictation of %d s at %d Hz, reads of %d bytes every %.0f ms\n", seconds, rate, pieceBytes,
        pieceNs / 1e6);
    std::printf("capture-to-wire latency (ms): median %.3f, p95 %.3f, max %.3f over %lld frames (goal: median < 10)\n",
        percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.95), percentile(latenciesMs, 1.0),
        static_cast<long long>(latenciesMs.size()));
    std::printf("bytes captured %lld, received %lld, identical prefix %lld: lost or duplicated samples %lld (goal: 0)\n",
        static_cast<long long>(audio.size()), static_cast<long long>(received.size()),
        static_cast<long long>(common),
        static_cast<long long>((std::max(audio.size(), received.size()) - common) / 2));
    const double finalizeArrival = connection.value("finalizeArrival").toDouble();
    std::printf("release-to-paste %.2f ms: Finalize at the server after %.2f ms, its answer back after %.2f ms;"
                " overhead on top of the answer %.2f ms (goal: < 50)\n",
        (pastedNs - releaseNs) / 1e6, (finalizeArrival - double(releaseNs)) / 1e6, (answerNs - releaseNs) / 1e6,
        (pastedNs - answerNs) / 1e6);
    std::printf("CPU, share of one core: idle %.2f %%, dictating %.2f %% (goal: < 5 %%)\n", idleShare * 100,
        dictatingShare * 100);
    std::printf("pasted %lld characters\n", static_cast<long long>(pasted.size()));
    UserDefaults::setStandard(nullptr);
    return 0;
}
