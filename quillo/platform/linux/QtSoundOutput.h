#pragma once

#include "SoundOutput.h"

#include <QHash>

class QSoundEffect;

// Sound cues through Qt Multimedia's QSoundEffect (PulseAudio or PipeWire's Pulse server). Each
// sound is decoded once, on its first preload or play, and kept for the life of the output.
class QtSoundOutput final : public SoundOutput {
public:
    QtSoundOutput();
    ~QtSoundOutput() override;

    void preload(const QUrl& source) override;
    bool play(const QUrl& source, float volume) override;

private:
    QSoundEffect* effect(const QUrl& source);

    QHash<QUrl, QSoundEffect*> m_effects;
};
