#pragma once

#include <QByteArray>
#include <QObject>
#include <QMetaType>
#include <QString>
#include <memory>

// One capture session on the microphone: mono signed 16-bit little-endian PCM at the device's own
// preferred rate. Samples arrive in whatever pieces the device hands over (any length, not aligned
// to frames); consumers re-chunk them.
class AudioInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioInput() override = default;

    // Opens the input and starts delivering samples. False, with a reason a user can read, when no
    // usable microphone exists or it cannot be opened.
    virtual bool start(QString* error) = 0;
    // Delivers what the device still buffers, then stops and releases the device. Idempotent.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Valid after a successful start.
    virtual int sampleRate() const = 0;
    // Channels of the device itself; the delivered samples are always one channel.
    virtual int deviceChannelCount() const = 0;

    // Asks the next start for this rate instead of the device's own (the sound server converts):
    // a capture that moves to another device mid-stream keeps the rate its listener was told.
    void requestSampleRate(int hz) { m_requestedSampleRate = hz; }
    int requestedSampleRate() const { return m_requestedSampleRate; }

signals:
    void samplesAvailable(const QByteArray& pcm);
    // The device went away or failed while capturing; capture has stopped and the device is released.
    void deviceLost(const QString& reason);
    // Another device became the one a dictation would use (a new default microphone); capture goes
    // on from the current one until its owner moves to a new input.
    void preferredDeviceChanged();

private:
    int m_requestedSampleRate = 0;
};

// The microphone a dictation would record from, as last found.
struct InputDeviceReport {
    enum class Status {
        Ready,      // the device exists and opened
        NoDevice,   // the sound server knows no capture device
        CannotOpen, // the device exists and refused to open (`reason` says why)
        Unknown,    // the sound server did not answer in time, or could not be asked
    };
    Status status = Status::Unknown;
    QString deviceName; // as the sound server describes it, e.g. "Built-in Audio Analog Stereo"
    QString reason;     // for the user, when not Ready

    friend bool operator==(const InputDeviceReport&, const InputDeviceReport&) = default;
};
Q_DECLARE_METATYPE(InputDeviceReport)

// Tells which microphone a dictation would use, first soon after it is made and then whenever
// devices come or go, until it is destroyed. Looking never blocks the caller: the sound server
// is asked away from the GUI thread. A report that repeats the last one is not given again.
class InputDeviceWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InputDeviceWatch() override = default;

signals:
    void reported(const InputDeviceReport& report);
};

// Makes one AudioInput per dictation.
class AudioInputFactory {
public:
    virtual ~AudioInputFactory() = default;
    virtual bool hasInputDevice() const = 0;
    virtual std::unique_ptr<AudioInput> create() = 0;
    virtual std::unique_ptr<InputDeviceWatch> watchInputDevice() = 0;
};
