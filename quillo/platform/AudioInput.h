#pragma once

#include <QByteArray>
#include <QObject>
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

signals:
    void samplesAvailable(const QByteArray& pcm);
    // The device went away or failed while capturing; capture has stopped and the device is released.
    void deviceLost(const QString& reason);
};

// Makes one AudioInput per dictation.
class AudioInputFactory {
public:
    virtual ~AudioInputFactory() = default;
    virtual bool hasInputDevice() const = 0;
    virtual std::unique_ptr<AudioInput> create() = 0;
};
