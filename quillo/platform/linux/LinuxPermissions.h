#pragma once

#include "Permissions.h"

// Accessibility counts as trusted when the desktop's accessibility bus is enabled and the X server
// can take synthesized key events. Linux has no microphone permission: capture is always allowed,
// whether a device exists is checked when a dictation starts.
class LinuxPermissions final : public Permissions {
public:
    bool isAccessibilityTrusted() const override;
    MicrophoneStatus microphoneStatus() const override { return MicrophoneStatus::Authorized; }

    static bool accessibilityBusEnabled();
    static bool xTestAvailable();
};
