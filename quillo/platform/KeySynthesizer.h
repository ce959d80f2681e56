#pragma once

#include <QString>
#include <QtGlobal>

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
        // Right: a selection made by SelectToLineStart collapses to its right end, where the caret
        // was before it. Never sent to a terminal.
        Unselect,
    };

    enum class Result {
        Posted,
        NotPosted,  // no keys can be sent (errorString() says why), or the chord is not one for a terminal
        TargetLeft, // another window was active when the chord was due: nothing was posted
    };

    virtual ~KeySynthesizer() = default;

    virtual bool isAvailable() const = 0;
    virtual QString errorString() const = 0;

    // Posts the chord once the modifiers the user still holds are up: it waits at most
    // Timings::modifierReleaseWaitMs for them, then releases them itself, so a held Alt cannot turn
    // Ctrl+V into Ctrl+Alt+V. `target` is the window the chord is for (0: whichever is active): it is
    // checked after that wait, right before posting, since the user may activate another window
    // meanwhile. done is never called inside this call.
    virtual void sendChord(Chord chord, bool terminal, quint64 target, std::function<void(Result)> done) = 0;
};
