#pragma once

#include "DictationServices.h"
#include "ShortcutSymbols.h"

class ShortcutRegistry;

// What the voice practice pages need to run a dictation: the services the application's own
// dictation uses and the hold key.
struct PracticeVoice {
    DictationServices services;
    quint32 holdKey = ShortcutSymbols::RightControlKeysym; // X keysym
    // Quillo's global shortcuts: a voice shortcut recorded in a practice may not take one of them.
    const ShortcutRegistry* shortcuts = nullptr;
};
