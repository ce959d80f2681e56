/*
 * Regroups the input's 16-bit samples into buffers of exactly bufferSize frames: start() connects
 * handleBuffer to samplesAvailable, each delivery is cut into whole buffers for the handler, and
 * takeTail() hands over what remains.
 */
#include "DeepgramTap.h"

#include "AudioInput.h"

DeepgramTap::DeepgramTap(Handler handler, int bufferSize, AudioInput* input, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_bufferSize(bufferSize)
    , m_input(input)
{
}

void DeepgramTap::start()
{
    if (m_started)
        return;
    m_started = true;
    // Drops any earlier connection; this also clears m_started, so the flag is set again right
    // after.
    removeTap();
    m_started = true;
    if (m_input)
        m_connection = connect(m_input, &AudioInput::samplesAvailable, this, &DeepgramTap::handleBuffer);
}

void DeepgramTap::removeTap()
{
    disconnect(m_connection);
    m_connection = {};
    m_started = false;
}

void DeepgramTap::setInput(AudioInput* input)
{
    if (input == m_input)
        return;
    // Read before removeTap() clears it.
    const bool wasStarted = m_started;
    removeTap();
    m_input = input;
    if (wasStarted)
        start();
}

void DeepgramTap::handleBuffer(const QByteArray& pcm)
{
    m_bytesReceived += pcm.size();
    m_pending.append(pcm);
    const qsizetype bufferBytes = qsizetype(m_bufferSize) * kBytesPerFrame;
    // Hand on every complete buffer while the tap is on; the handler may remove it.
    while (m_started && m_pending.size() - m_pendingStart >= bufferBytes) {
        const QByteArray buffer = m_pending.mid(m_pendingStart, bufferBytes);
        m_pendingStart += bufferBytes;
        m_handler(buffer);
    }
    // The handed-on prefix is removed once per call rather than once per buffer.
    if (m_pendingStart > 0) {
        m_pending.remove(0, m_pendingStart);
        m_pendingStart = 0;
    }
}

QByteArray DeepgramTap::takeTail()
{
    QByteArray tail = std::exchange(m_pending, {});
    m_pendingStart = 0;
    if (tail.size() % kBytesPerFrame)
        tail.chop(1);
    return tail;
}
