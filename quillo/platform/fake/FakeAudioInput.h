#pragma once

#include "AudioInput.h"

#include <QList>
#include <QPointer>

// A microphone that delivers exactly what the test feeds it, in the pieces the test chooses.
class FakeAudioInput final : public AudioInput {
    Q_OBJECT
public:
    bool start(QString* error) override;
    void stop() override;
    bool isActive() const override { return active; }
    int sampleRate() const override { return rate; }
    int deviceChannelCount() const override { return deviceChannels; }

    // Delivers the bytes now, as the device would (ignored unless capturing).
    void feed(const QByteArray& pcm);
    // The device disappears while capturing.
    void loseDevice(const QString& reason = QStringLiteral("The microphone was unplugged."));
    // Another microphone becomes the default one while capturing.
    void switchDefault();

    int rate = 48000;
    int deviceChannels = 1;
    bool failStart = false;
    QString startError = QStringLiteral("The microphone could not be opened.");
    QByteArray heldUntilStop; // buffered by the "device", delivered by stop()
    bool active = false;
    int starts = 0;
    int stops = 0;
};

// A device watch the test drives: tell() reports, as the sound server's answer would.
class FakeInputDeviceWatch final : public InputDeviceWatch {
    Q_OBJECT
public:
    using InputDeviceWatch::InputDeviceWatch;
    void tell(const InputDeviceReport& report) { emit reported(report); }
};

class FakeAudioInputFactory final : public AudioInputFactory {
public:
    bool hasInputDevice() const override { return hasDevice; }
    std::unique_ptr<AudioInput> create() override;
    // Nothing is reported until the test calls tell() on watch().
    std::unique_ptr<InputDeviceWatch> watchInputDevice() override;

    // The most recently made watch, while it exists (none once its owner dropped it).
    FakeInputDeviceWatch* watch() const { return lastWatch.data(); }
    QPointer<FakeInputDeviceWatch> lastWatch;
    int watches = 0;

    // The most recently made input, if it still exists.
    FakeAudioInput* last() const { return created.isEmpty() ? nullptr : created.last().data(); }
    // Inputs that are still capturing (a released microphone is not among them).
    int activeCount() const;

    bool hasDevice = true;
    int rate = 48000;
    int deviceChannels = 1;
    bool failStart = false;
    QList<QPointer<FakeAudioInput>> created;
};
