#pragma once

#include <QString>
#include <QUrl>

class SoundOutput;

// The dictation cues ("start_sound", "end_sound", "error"), bundled with voice and played through
// the platform's sound output. Without an output, a cue that cannot be played is only logged.
namespace SoundCues {
// The bundled sound of a cue; an invalid URL for an unknown name.
QUrl source(const QString& name);
// Loads every cue ahead, so that the first one starts without decoding delay.
void preload(SoundOutput* output);
void play(SoundOutput* output, const QString& name);
}
