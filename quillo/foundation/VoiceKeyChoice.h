#pragma once

#include "SettingsKeys.h"
#include "UserDefaults.h"

// The voice-mode choice, "isFnKeyEnabled": whether holding the hold key dictates. Every reader
// asks here, so what the windows show is what the keys do. The hold key is on until the user
// chooses a custom shortcut instead: a new user is told to hold it by the walk-through, the
// dashboard and the settings alike, whether or not any window has stored the choice yet.
namespace VoiceKeyChoice {

inline constexpr bool holdKeyByDefault = true;

inline bool holdKeyEnabled(const UserDefaults& defaults)
{
    return defaults.boolValue(SettingsKeys::isFnKeyEnabled, holdKeyByDefault);
}

} // namespace VoiceKeyChoice
