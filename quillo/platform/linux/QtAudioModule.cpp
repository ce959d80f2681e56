// quillo-audio: the microphone and the sound cues through Qt Multimedia (PulseAudio or
// PipeWire's Pulse server), loaded by the application on first use.
#include "AudioBackend.h"
#include "AudioDeviceChoice.h"

#include <QAudioSource>
#include <QHash>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcAudioInput, "quillo.voice.input")

constexpr int kFallbackRate = 48000;

// Push mode: the source hands over whatever it has read, in pieces of any size, on the GUI thread.
class QtAudioCapture final : public QObject, public AudioCaptureBackend {
public:
    explicit QtAudioCapture(Callbacks callbacks)
        : m_callbacks(std::move(callbacks))
    {
    }
    ~QtAudioCapture() override { release(); }

    bool start(QString* error, int requestedRate) override
    {
        if (m_io)
            return true;
        m_device = chosenAudioInput(lcAudioInput());
        if (m_device.isNull()) {
            if (error)
                *error = QStringLiteral("No microphone was found.");
            return false;
        }
        const QAudioFormat preferred = m_device.preferredFormat();
        m_sampleRate = requestedRate > 0 ? requestedRate
            : preferred.sampleRate() > 0 ? preferred.sampleRate()
                                         : kFallbackRate;
        m_deviceChannels = preferred.channelCount() > 0 ? preferred.channelCount() : 1;

        QAudioFormat format;
        format.setSampleRate(m_sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);

        // The buffer size is left to the back-end: forcing one lost data on PulseAudio.
        m_source = new QAudioSource(m_device, format, this);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            qCWarning(lcAudioInput) << "Cannot open the input" << m_device.id() << "error" << m_source->error();
            release();
            if (error)
                *error = QStringLiteral("The microphone could not be opened.");
            return false;
        }
        connect(m_io, &QIODevice::readyRead, this, &QtAudioCapture::drain);
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
                lose(QStringLiteral("The microphone stopped working."));
        });
        m_devices = new QMediaDevices(this);
        connect(m_devices, &QMediaDevices::audioInputsChanged, this, [this] {
            const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
            const bool present = std::any_of(inputs.begin(), inputs.end(),
                [this](const QAudioDevice& device) { return device.id() == m_device.id(); });
            if (!present) {
                lose(QStringLiteral("The microphone was disconnected."));
                return;
            }
            // A new default microphone is followed: the owner moves the capture to it.
            if (chosenAudioInput(lcAudioInput()).id() != m_device.id() && m_callbacks.preferredChanged)
                m_callbacks.preferredChanged();
        });
        qCInfo(lcAudioInput) << "Capturing from" << m_device.id() << "at" << m_sampleRate << "Hz, device channels"
                             << m_deviceChannels;
        return true;
    }

    void stop() override
    {
        if (!m_io)
            return;
        drain();
        release();
    }

    bool isActive() const override { return m_io != nullptr; }
    int sampleRate() const override { return m_sampleRate; }
    int deviceChannelCount() const override { return m_deviceChannels; }

private:
    void drain()
    {
        if (!m_io)
            return;
        const QByteArray data = m_io->readAll();
        if (!data.isEmpty() && m_callbacks.samples)
            m_callbacks.samples(data);
    }

    void release()
    {
        if (m_source) {
            m_source->disconnect(this);
            m_source->stop();
            delete m_source;
            m_source = nullptr;
        }
        m_io = nullptr;
        delete m_devices;
        m_devices = nullptr;
    }

    void lose(const QString& reason)
    {
        if (!m_io)
            return;
        qCWarning(lcAudioInput) << "Input lost:" << reason;
        release();
        if (m_callbacks.lost)
            m_callbacks.lost(reason);
    }

    Callbacks m_callbacks;
    QAudioDevice m_device;
    QAudioSource* m_source = nullptr;
    QPointer<QIODevice> m_io;
    QMediaDevices* m_devices = nullptr;
    int m_sampleRate = 0;
    int m_deviceChannels = 1;
};

// A cue still playing this long after it started is stalled: our cues last a fraction of a second.
constexpr int kCueReleaseMs = 2000;

// Each sound is decoded once, on its first preload or play, and kept for the life of the process.
// Its playback stream is released once it has played: a cue whose stream the sound server stalled
// (an underrun close to its end, on a busy machine) never reports its end, and its stream stayed
// open with the output's timer asking the server for room 50 times a second; such a cue is
// stopped at a deadline.
class QtAudioBackend final : public AudioBackend {
public:
    bool hasInputDevice() const override { return !chosenAudioInput(lcAudioInput()).isNull(); }

    AudioCaptureBackend* createCapture(AudioCaptureBackend::Callbacks callbacks) override
    {
        return new QtAudioCapture(std::move(callbacks));
    }

    void preload(const QUrl& source) override { cue(source); }

    bool play(const QUrl& source, float volume) override
    {
        Cue& sound = cue(source);
        if (sound.effect->status() == QSoundEffect::Error)
            return false;
        sound.effect->setVolume(volume);
        // A sound asked for while it still plays starts again from the beginning.
        sound.effect->stop();
        sound.effect->play();
        sound.release->start();
        return true;
    }

private:
    struct Cue {
        QSoundEffect* effect = nullptr;
        QTimer* release = nullptr;
    };

    Cue& cue(const QUrl& source)
    {
        Cue& cue = m_cues[source];
        if (!cue.effect) {
            cue.effect = new QSoundEffect;
            cue.effect->setSource(source);
            cue.release = new QTimer(cue.effect);
            cue.release->setSingleShot(true);
            cue.release->setInterval(kCueReleaseMs);
            // Stopping a cue that has ended does nothing; one that has not closes its stream.
            QObject::connect(cue.release, &QTimer::timeout, cue.effect, [effect = cue.effect] {
                if (effect->isPlaying())
                    qCInfo(lcAudioInput) << "A sound cue did not end; its stream is closed";
                effect->stop();
            });
        }
        return cue;
    }

    QHash<QUrl, Cue> m_cues;
};

} // namespace

extern "C" Q_DECL_EXPORT AudioBackend* quilloAudioBackend()
{
    // Kept until the process ends: the sound effects belong to the GUI thread's lifetime.
    static QtAudioBackend* const backend = new QtAudioBackend;
    return backend;
}
