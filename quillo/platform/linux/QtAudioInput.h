#pragma once

#include "AudioInput.h"

class AudioBackend;
class AudioCaptureBackend;

// The Qt Multimedia module (quillo-audio), loaded on the first call; none when it cannot be
// loaded (said once in the log). Module path: QUILLO_AUDIO_MODULE, else beside the executable
// or with the installed helpers (AppConfig::helperLibrary).
AudioBackend* loadAudioBackend();

// The microphone through the quillo-audio module. QUILLO_AUDIO_INPUT picks a device by id
// instead of the default one.
class QtAudioInput final : public AudioInput {
    Q_OBJECT
public:
    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    bool start(QString* error) override;
    void stop() override;
    bool isActive() const override;
    int sampleRate() const override;
    int deviceChannelCount() const override;

private:
    std::unique_ptr<AudioCaptureBackend> m_capture;
};

class QtAudioInputFactory final : public AudioInputFactory {
public:
    bool hasInputDevice() const override;
    std::unique_ptr<AudioInput> create() override { return std::make_unique<QtAudioInput>(); }
    std::unique_ptr<InputDeviceWatch> watchInputDevice() override;
};
