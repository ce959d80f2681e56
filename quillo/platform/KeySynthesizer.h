#pragma once

#include <QString>

#include <functional>

// Key chords posted to the focused window as if typed.
class KeySynthesizer {
public:
    enum class Chord {
        Copy,              // Ctrl+C, Ctrl+Shift+C in terminals
        Paste,             // Ctrl+V, Ctrl+Shift+V in terminals
        SelectToLineStart, // Shift+Home
    };

    virtual ~KeySynthesizer() = default;

    virtual bool isAvailable() const = 0;
    virtual QString errorString() const = 0;

    // Posts the chord once the modifiers the user still holds are up: it waits at most
    // Timings::modifierReleaseWaitMs for them, then releases them itself, so a held Alt cannot turn
    // Ctrl+V into Ctrl+Alt+V. done(false) when nothing could be posted. done is never called inside
    // this call.
    virtual void sendChord(Chord chord, bool terminal, std::function<void(bool posted)> done) = 0;
};
