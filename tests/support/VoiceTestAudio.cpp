#include "VoiceTestAudio.h"

#include "StandinProcess.h"

#include <QtEndian>
#include <cmath>

namespace VoiceTest {

QByteArray tone(double seconds, int sampleRate, double frequency, double peak)
{
    // The frame count is rounded to nearest: 0.5 s at 16000 Hz gives 8000 frames, or 16000 bytes.
    const qsizetype frames = qsizetype(std::llround(seconds * sampleRate));
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (qsizetype i = 0; i < frames; ++i)
        out[i] = qToLittleEndian(qint16(std::lround(peak * std::sin(2.0 * M_PI * frequency * double(i) / sampleRate))));
    return pcm;
}

double measuredFrequency(const QByteArray& pcm, int sampleRate, double silence)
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
            // Linear interpolation places the zero between the two samples: a=-100, b=300 puts it
            // a quarter of the way past i-1.
            const double at = double(i - 1) + (-a) / (b - a);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    // crossings-1 whole periods span last-first frames: 11 crossings over 160 frames at 16000 Hz
    // give 10*16000/160 = 1000 Hz.
    return double(crossings - 1) * sampleRate / (last - first);
}

QJsonArray audioConnections(StandinProcess& standin)
{
    return standin.state(QStringLiteral("audio")).value(QStringLiteral("connections")).toArray();
}

QByteArray recordedPcm(const QJsonObject& connection)
{
    return QByteArray::fromBase64(connection.value(QStringLiteral("pcm")).toString().toLatin1());
}

} // namespace VoiceTest
