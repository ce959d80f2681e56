#pragma once

// Shared by the dictation tests: a tone generator, the stand-in's recorded audio and a delegate
// that keeps what the streaming client reported.

#include "StandinProcess.h"
#include "TranscriberError.h"

#include <QJsonArray>
#include <QList>
#include <QtEndian>
#include <cmath>

namespace VoiceTest {

// Mono signed 16-bit little-endian samples of a sine tone at half scale.
inline QByteArray tone(double seconds, int sampleRate, double frequency = 1000.0)
{
    const qsizetype frames = qsizetype(std::llround(seconds * sampleRate));
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (qsizetype i = 0; i < frames; ++i)
        out[i] = qToLittleEndian(qint16(std::lround(16383.0 * std::sin(2.0 * M_PI * frequency * double(i) / sampleRate))));
    return pcm;
}

// The tone's frequency measured from its rising zero crossings (interpolated). Crossings where
// two neighbouring samples together stay below `silence` are skipped (the quiet around a tone
// played through a sound server).
inline double measuredFrequency(const QByteArray& pcm, int sampleRate, double silence = 0)
{
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype frames = pcm.size() / 2;
    double first = -1, last = -1;
    int crossings = 0;
    for (qsizetype i = 1; i < frames; ++i) {
        const double a = qFromLittleEndian(samples[i - 1]);
        const double b = qFromLittleEndian(samples[i]);
        if (std::abs(a) + std::abs(b) < silence)
            continue;
        if (a < 0 && b >= 0) {
            const double at = double(i - 1) + (-a) / (b - a);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) * sampleRate / (last - first);
}

inline QJsonArray audioConnections(StandinProcess& standin)
{
    return standin.state(QStringLiteral("audio")).value(QStringLiteral("connections")).toArray();
}

inline QByteArray recordedPcm(const QJsonObject& connection)
{
    return QByteArray::fromBase64(connection.value(QStringLiteral("pcm")).toString().toLatin1());
}

class RecordingDelegate : public DeepgramTranscriberDelegate {
public:
    void didReceiveTranscript(const QString& transcript) override { transcripts << transcript; }
    void didFailWithError(const TranscriberError& error) override { errors << error; }
    void didUpdateAudioLevel(float level) override { levels << level; }

    QStringList transcripts;
    QList<TranscriberError> errors;
    QList<float> levels;
};

} // namespace VoiceTest
