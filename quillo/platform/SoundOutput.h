#pragma once

#include <QUrl>

// Short sound cues on the default output device. Playing never waits for the device.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // Loads a sound (a WAV file or resource) ahead, so that playing it later starts without
    // decoding delay.
    virtual void preload(const QUrl& source) = 0;
    // Plays it from its start, again if it still plays, at `volume` (0 to 1). False when it cannot
    // be played (not found, not decodable).
    virtual bool play(const QUrl& source, float volume) = 0;
};
