#pragma once

#include "SoundOutput.h"

// Sound cues through the quillo-audio module (Qt Multimedia's QSoundEffect), loaded on first use.
// Each sound is decoded once, on its first preload or play.
class QtSoundOutput final : public SoundOutput {
public:
    void preload(const QUrl& source) override;
    bool play(const QUrl& source, float volume) override;
};
