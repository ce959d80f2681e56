#pragma once

// The user's voice at the fake microphone of the private desktop, heard by the stand-in.
#include "QuilloUnderTest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

#include <cmath>

// Speech was heard in little-endian 16-bit audio (a 100 ms stretch louder than a room), and has
// been over for half a second.
inline bool speechHeardAndOver(const QByteArray& pcm, int rate)
{
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype count = pcm.size() / 2, window = rate / 10;
    qsizetype windows = 0, lastLoud = -1;
    for (qsizetype start = 0; window > 0 && start + window <= count; start += window, ++windows) {
        double sum = 0;
        for (qsizetype i = start; i < start + window; ++i) {
            const double v = qFromLittleEndian(samples[i]);
            sum += v * v;
        }
        if (std::sqrt(sum / double(window)) > 500)
            lastLoud = windows;
    }
    return lastLoud >= 0 && windows - 1 - lastLoud >= 5;
}

// The user's voice: an utterance (writeUtterance()) played into the fake microphone of
// tests/e2e/session.sh, heard by the stand-in's speech endpoint.
class UserVoice {
public:
    UserVoice(QuilloUnderTest& app, StandinProcess& standin)
        : m_app(app)
        , m_standin(standin)
    {
    }

    // Writes the utterance under `directory`; false when it could not.
    bool record(const QString& directory)
    {
        m_utterance = writeUtterance(directory);
        return !m_utterance.isEmpty();
    }

    // Plays the utterance once the stand-in has the dictation's configuration; true once the
    // stand-in heard all of it.
    bool speakUntilHeard()
    {
        const auto connection = [&] {
            return m_standin.state("audio").value("connections").toArray().at(0).toObject();
        };
        return QTest::qWaitFor([&] { return connection().value("configValid").toBool(); }, 10000)
            && run("paplay", {"--device=" + qEnvironmentVariable("QUILLO_E2E_MIC_SINK"), m_utterance})
            && QTest::qWaitFor(
                [&] {
            const int rate = connection().value("config").toObject().value("sample_rate").toInt();
            return rate > 0
                && speechHeardAndOver(QByteArray::fromBase64(connection().value("pcm").toString().toLatin1()), rate);
                },
                15000);
    }

    // Holds `chord` while the utterance plays, wherever the keyboard is, then lets go; true once
    // the stand-in, which answers `transcript`, heard it all.
    bool dictate(const QString& chord, const QString& transcript)
    {
        if (!m_standin.reset() || !m_standin.control("audio", {{"transcript", transcript}})
            || !xdotool({"keydown", chord}))
            return false;
        const bool heard = QTest::qWaitFor([&] { return dictationDisplayShown(m_app); }, 10000) && speakUntilHeard();
        return xdotool({"keyup", chord}) && heard;
    }

private:
    QuilloUnderTest& m_app;
    StandinProcess& m_standin;
    QString m_utterance;
};
