/*
 * Loads the Qt Multimedia audio module once and adapts its capture to AudioInput. loadAudioBackend
 * resolves the module's entry function on its first call and keeps the resulting backend, or null,
 * in a function-local static, so the load and any failure warning happen only once. QtAudioInput
 * creates its capture on its first start and re-emits samples, device loss and preferred-device
 * changes as its own signals. The factory asks the same backend whether a microphone exists and
 * watches devices through a helper process.
 */
#include "QtAudioInput.h"

#include "AppConfig.h"
#include "AudioBackend.h"
#include "Logging.h"
#include "ProcessInputDeviceWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>

namespace {

QString modulePath()
{
    const QString configured = qEnvironmentVariable("QUILLO_AUDIO_MODULE");
    if (!configured.isEmpty())
        return configured;
    // Beside the executable in the build tree, with the other helpers once installed; never a
    // path fixed at build time, which another user could create on the machine it runs on.
    return AppConfig::helperLibrary(QStringLiteral(QUILLO_AUDIO_MODULE_NAME));
}

} // namespace

AudioBackend* loadAudioBackend()
{
    // The initializer runs once; a failed load leaves null for good, and later calls return it
    // without trying again.
    static AudioBackend* const backend = []() -> AudioBackend* {
        // Never unloaded: the backend and its sounds live as long as the process.
        auto* library = new QLibrary(modulePath());
        // resolve gives null both when the library cannot be loaded and when it lacks the entry
        // symbol; either way the warning below is logged.
        const auto entry = reinterpret_cast<AudioBackendEntry>(library->resolve(QUILLO_AUDIO_ENTRY));
        if (!entry) {
            qCWarning(lcAudioInput).noquote()
                << "No sound: the audio module cannot be loaded:" << library->errorString();
            return nullptr;
        }
        return entry();
    }();
    return backend;
}

QtAudioInput::QtAudioInput(QObject* parent)
    : AudioInput(parent)
{
}

QtAudioInput::~QtAudioInput() = default;

bool QtAudioInput::start(QString* error)
{
    // The capture is kept after stop, so only the first start creates it and later starts reuse
    // it.
    if (!m_capture) {
        AudioBackend* backend = loadAudioBackend();
        if (!backend) {
            if (error)
                *error = QStringLiteral("The microphone could not be opened.");
            return false;
        }
        // The capture may call back after this object is destroyed; the guard turns those calls
        // into no-ops.
        const QPointer<QtAudioInput> self(this);
        m_capture.reset(backend->createCapture({
            [self](const QByteArray& pcm) {
            if (self)
                emit self->samplesAvailable(pcm);
            },
            [self](const QString& reason) {
            if (self)
                emit self->deviceLost(reason);
        },
            [self] {
            if (self)
                emit self->preferredDeviceChanged();
        },
        }));
    }
    // A rate of zero or less lets the capture take the device's preferred rate, else 48000 Hz.
    return m_capture->start(error, requestedSampleRate());
}

void QtAudioInput::stop()
{
    if (m_capture)
        m_capture->stop();
}

bool QtAudioInput::isActive() const { return m_capture && m_capture->isActive(); }

int QtAudioInput::sampleRate() const { return m_capture ? m_capture->sampleRate() : 0; }

int QtAudioInput::deviceChannelCount() const { return m_capture ? m_capture->deviceChannelCount() : 1; }

bool QtAudioInputFactory::hasInputDevice() const
{
    AudioBackend* backend = loadAudioBackend();
    return backend && backend->hasInputDevice();
}

std::unique_ptr<InputDeviceWatch> QtAudioInputFactory::watchInputDevice()
{
    // Each call starts its own probe helper process.
    return std::make_unique<ProcessInputDeviceWatch>();
}
