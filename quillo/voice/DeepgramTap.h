#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>

#include "AudioInput.h"

// The microphone tap: takes the input's mono 16-bit samples in whatever pieces they come and hands
// them on as buffers of exactly `bufferSize` frames, in order, without padding or cutting anything.
// What is left over when capture ends is taken with takeTail() and sent as it is.
class DeepgramTap : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QByteArray& buffer)>;
    static constexpr int kBytesPerFrame = 2;

    DeepgramTap(Handler handler, int bufferSize, AudioInput* input, QObject* parent = nullptr);

    // Installs the tap on the input (once while started).
    void start();
    // Takes the tap off the input; buffered frames stay until takeTail() or the next start.
    void removeTap();
    bool isStarted() const { return m_started; }

    // Replaces the tapped input; a started tap moves to the new one.
    void setInput(AudioInput* input);
    AudioInput* input() const { return m_input; }

    // One delivery from the device: appended, and every complete buffer handed on at once.
    void handleBuffer(const QByteArray& pcm);
    // The frames that did not fill a whole buffer (an odd trailing byte is not a frame and is dropped).
    QByteArray takeTail();

    int bufferSize() const { return m_bufferSize; }
    qint64 bytesReceived() const { return m_bytesReceived; }

private:
    Handler m_handler;
    int m_bufferSize;
    QPointer<AudioInput> m_input;
    QMetaObject::Connection m_connection;
    QByteArray m_pending;
    qsizetype m_pendingStart = 0;
    qint64 m_bytesReceived = 0;
    bool m_started = false;
};
