#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

class AudioInput;
class AudioInputFactory;

// The hold key's first moments: the microphone opens at the press and what it hears is kept here
// in memory, while it is not yet known whether the press is a dictation or part of a chord such as
// Ctrl+C. A dictation takes the running microphone and this audio over (the streaming client), so
// nothing said from the press on is lost; a chord simply drops this object, and nothing has left
// the machine.
class EarlyCapture : public QObject {
    Q_OBJECT
public:
    explicit EarlyCapture(AudioInputFactory* microphones, QObject* parent = nullptr);
    ~EarlyCapture() override;

    // Opens the microphone. False when there is none or it cannot be opened: the dictation then
    // opens it itself and says why it could not.
    bool start();
    bool isCapturing() const;
    qint64 bytesCaptured() const { return m_captured.size(); }

    struct Handover {
        std::unique_ptr<AudioInput> input; // still capturing; none when it stopped meanwhile
        QByteArray captured;               // everything heard so far, oldest first
    };
    // Gives up the microphone and the audio. Its samples go only to whoever connects to it next,
    // so a handover on the GUI thread loses none of them.
    Handover take();

private:
    AudioInputFactory* m_microphones;
    std::unique_ptr<AudioInput> m_input;
    QMetaObject::Connection m_samples;
    QByteArray m_captured;
};
