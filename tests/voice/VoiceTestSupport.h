#pragma once

// Shared by the dictation tests: the library's tone and stand-in audio readers, and a delegate
// that keeps what the streaming client reported.

#include "StandinProcess.h"
#include "TranscriberError.h"
#include "VoiceTestAudio.h"

#include <QList>
#include <QStringList>
#include <cmath>

namespace VoiceTest {

class RecordingDelegate : public SpeechTranscriberDelegate {
public:
    void didReceiveTranscript(const QString& transcript) override { transcripts << transcript; }
    void didFailWithError(const TranscriberError& error) override { errors << error; }
    void didUpdateAudioLevel(float level) override { levels << level; }

    QStringList transcripts;
    QList<TranscriberError> errors;
    QList<float> levels;
};

} // namespace VoiceTest
