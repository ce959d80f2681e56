#pragma once

#include <QString>
#include <functional>

// The dictation cues ("start_sound", "end_sound", "error"). The application installs a player;
// without one a cue is only logged as missing.
namespace SoundCues {
// Returns false when the cue cannot be played (unknown name, not loaded).
using Player = std::function<bool(const QString& name)>;
void setPlayer(Player player);
void play(const QString& name);
}
