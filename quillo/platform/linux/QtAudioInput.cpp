#include "QtAudioInput.h"
#include "Logging.h"

#include <QAudioSource>
#include <QLoggingCategory>
#include <QMediaDevices>


namespace {
constexpr int kFallbackRate = 48000;
}

QtAudioInput::QtAudioInput(QObject* parent)
    : AudioInput(parent)
{
}

QtAudioInput::~QtAudioInput() { release(); }

QAudioDevice QtAudioInput::chosenDevice()
{
    const QByteArray wanted = qgetenv("QUILLO_AUDIO_INPUT");
    if (!wanted.isEmpty()) {
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (device.id() == wanted)
                return device;
        }
        qCWarning(lcAudioInput) << "Input device" << wanted << "not found; using the default input";
    }
    return QMediaDevices::defaultAudioInput();
}

bool QtAudioInput::start(QString* error)
{
    if (m_io)
        return true;
    m_device = chosenDevice();
    if (m_device.isNull()) {
        if (error)
            *error = QStringLiteral("No microphone was found.");
        return false;
    }
    const QAudioFormat preferred = m_device.preferredFormat();
    m_sampleRate = preferred.sampleRate() > 0 ? preferred.sampleRate() : kFallbackRate;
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
    connect(m_io, &QIODevice::readyRead, this, &QtAudioInput::drain);
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
            lose(QStringLiteral("The microphone stopped working."));
    });
    m_devices = new QMediaDevices(this);
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, [this] {
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (device.id() == m_device.id())
                return;
        }
        lose(QStringLiteral("The microphone was disconnected."));
    });
    qCInfo(lcAudioInput) << "Capturing from" << m_device.id() << "at" << m_sampleRate << "Hz, device channels"
                         << m_deviceChannels;
    return true;
}

void QtAudioInput::drain()
{
    if (!m_io)
        return;
    const QByteArray data = m_io->readAll();
    if (!data.isEmpty())
        emit samplesAvailable(data);
}

void QtAudioInput::stop()
{
    if (!m_io)
        return;
    drain();
    release();
}

void QtAudioInput::release()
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

void QtAudioInput::lose(const QString& reason)
{
    if (!m_io)
        return;
    qCWarning(lcAudioInput) << "Input lost:" << reason;
    release();
    emit deviceLost(reason);
}
