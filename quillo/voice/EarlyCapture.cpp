/*
 * Buffers what the microphone hears from the hold key's press until a dictation claims it. start
 * opens an input and appends each samplesAvailable block to m_captured. take cuts that link and
 * hands over the audio, plus the input if it still runs. It leaves this object empty, so start may
 * run again.
 */
#include "EarlyCapture.h"

#include "AudioInput.h"
#include "Logging.h"

#include <QLoggingCategory>

EarlyCapture::EarlyCapture(AudioInputFactory* microphones, QObject* parent)
    : QObject(parent)
    , m_microphones(microphones)
{
}

EarlyCapture::~EarlyCapture()
{
    // Dropped: what the device still delivers while it stops goes nowhere.
    disconnect(m_samples);
    if (m_input)
        m_input->stop();
}

bool EarlyCapture::start()
{
    // One input at a time: a second start while one is held returns false and leaves that input
    // alone.
    if (m_input || !m_microphones || !m_microphones->hasInputDevice())
        return false;
    std::unique_ptr<AudioInput> input = m_microphones->create();
    if (!input)
        return false;
    m_samples = connect(input.get(), &AudioInput::samplesAvailable, this,
        [this](const QByteArray& pcm) { m_captured.append(pcm); });
    QString reason;
    if (!input->start(&reason)) {
        disconnect(m_samples);
        qCInfo(lcVoice).noquote() << "Early capture could not open the microphone:" << reason;
        return false;
    }
    m_input = std::move(input);
    return true;
}

bool EarlyCapture::isCapturing() const { return m_input && m_input->isActive(); }

EarlyCapture::Handover EarlyCapture::take()
{
    disconnect(m_samples);
    Handover handover;
    handover.captured = std::exchange(m_captured, {});
    if (m_input && m_input->isActive())
        handover.input = std::move(m_input);
    else if (m_input)
        m_input->stop();
    m_input.reset();
    return handover;
}
