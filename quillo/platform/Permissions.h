#pragma once

// What the application may do on this desktop. Values of MicrophoneStatus keep the numbering
// the start-up decision relies on (3 = authorised).
class Permissions {
public:
    enum class MicrophoneStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    virtual ~Permissions() = default;
    // Reading other applications' text and posting key events is possible (no prompt shown).
    virtual bool isAccessibilityTrusted() const = 0;
    virtual MicrophoneStatus microphoneStatus() const = 0;
};
