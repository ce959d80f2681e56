#pragma once

#include <QString>

#include <functional>

// Key chords posted to the focused window as if typed.
class KeySynthesizer {
public:
    enum class Chord {
        // Ctrl+C. Never sent to a terminal: every copy key there is a control character for some
        // program (Ctrl+Shift+C is ^C in xterm), so posting it to one fails.
        Copy,
        // Ctrl+V; Shift+Insert in terminals, the paste key they all bind (xterm's Ctrl+Shift+V is
        // ^V). Most paste PRIMARY with it: offer the text there too.
        Paste,
        // Shift+Home. Never sent to a terminal either: xterm passes it to the program.
        SelectToLineStart,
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
