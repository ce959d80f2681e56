#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

// What the quillo-audio module offers: the microphone and the sound cues through Qt Multimedia.
// The module is loaded on first use, not linked: Qt Multimedia and the sound server's client
// libraries it pulls in would add a third to the application's start-up before the tray icon.
// Plain interfaces (no signals): the module links no Quillo library.
class AudioCaptureBackend {
public:
    struct Callbacks {
        std::function<void(const QByteArray&)> samples;
        std::function<void(const QString&)> lost;
        std::function<void()> preferredChanged; // another device became the one to use
    };
    virtual ~AudioCaptureBackend() = default;
    // `sampleRate` 0: the device's own preferred rate.
    virtual bool start(QString* error, int sampleRate) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int sampleRate() const = 0;
    virtual int deviceChannelCount() const = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual bool hasInputDevice() const = 0;
    // The caller owns the capture.
    virtual AudioCaptureBackend* createCapture(AudioCaptureBackend::Callbacks callbacks) = 0;
    virtual void preload(const QUrl& source) = 0;
    virtual bool play(const QUrl& source, float volume) = 0;
};

// The module's one exported function: its backend, made on the first call and kept.
#define QUILLO_AUDIO_ENTRY "quilloAudioBackend"
using AudioBackendEntry = AudioBackend* (*)();
