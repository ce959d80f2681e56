// quillo-audio-probe: tells which microphone a dictation would record from and whether it opens,
// as one JSON line on standard output, again whenever devices come or go, until standard input
// closes. A process of its own so that the application neither loads Qt Multimedia nor waits on
// the sound server to answer this on its GUI thread.
#include "AudioDeviceChoice.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcProbe, "quillo.voice.input")

// A capture that starts and stays without error this long counts as open.
constexpr int kOpenSettleMs = 200;

void say(const QJsonObject& report)
{
    const QByteArray line = QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

class Probe : public QObject {
public:
    void check()
    {
        if (m_source)
            return; // a check is under way; its answer covers this change too
        const QAudioDevice device = chosenAudioInput(lcProbe());
        if (device.isNull()) {
            say({{"status", "none"}});
            return;
        }
        QAudioFormat format;
        const int rate = device.preferredFormat().sampleRate();
        format.setSampleRate(rate > 0 ? rate : 48000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_source = new QAudioSource(device, format, this);
        m_source->start();
        QTimer::singleShot(kOpenSettleMs, this, [this, name = device.description()] {
            const QAudio::Error error = m_source->error();
            m_source->stop();
            m_source->deleteLater();
            m_source = nullptr;
            if (error == QAudio::NoError)
                say({{"status", "ready"}, {"device", name}});
            else
                say({{"status", "cannotopen"}, {"device", name}, {"error", int(error)}});
        });
    }

private:
    QAudioSource* m_source = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Probe probe;
    QMediaDevices devices;
    QObject::connect(&devices, &QMediaDevices::audioInputsChanged, &probe, [&probe] { probe.check(); });
    // The application closes our input (or dies): nothing is left to tell.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(0, &probe, [&probe] { probe.check(); });
    return app.exec();
}
