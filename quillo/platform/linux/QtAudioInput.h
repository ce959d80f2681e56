#pragma once

#include "AudioInput.h"

#include <QAudioDevice>
#include <QIODevice>
#include <QPointer>

class QAudioSource;
class QMediaDevices;

// The microphone through Qt Multimedia (PulseAudio or PipeWire's Pulse server). Push mode: the
// source hands over whatever it has read, in pieces of any size, on the GUI thread.
// QUILLO_AUDIO_INPUT picks a device by id instead of the default one (a freshly started sound
// server may still advertise an older default).
class QtAudioInput final : public AudioInput {
    Q_OBJECT
public:
    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    bool start(QString* error) override;
    void stop() override;
    bool isActive() const override { return m_io != nullptr; }
    int sampleRate() const override { return m_sampleRate; }
    int deviceChannelCount() const override { return m_deviceChannels; }

    static QAudioDevice chosenDevice();

private:
    void drain();
    void release();
    void lose(const QString& reason);

    QAudioDevice m_device;
    QAudioSource* m_source = nullptr;
    QPointer<QIODevice> m_io;
    QMediaDevices* m_devices = nullptr;
    int m_sampleRate = 0;
    int m_deviceChannels = 1;
};

class QtAudioInputFactory final : public AudioInputFactory {
public:
    bool hasInputDevice() const override { return !QtAudioInput::chosenDevice().isNull(); }
    std::unique_ptr<AudioInput> create() override { return std::make_unique<QtAudioInput>(); }
};
