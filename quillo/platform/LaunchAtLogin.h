#pragma once

#include <QString>

// Starting Quillo when the user logs in to the desktop. What it reports is what is on disk now,
// never a remembered wish: another program (or the user) may have changed it meanwhile.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;

    // Quillo starts at the next login.
    virtual bool isEnabled() const = 0;
    // Empty on success; otherwise why it could not be changed, in words for the user. A failed
    // change leaves the previous state whole.
    virtual QString setEnabled(bool enabled) = 0;
};
