#pragma once

#include <QString>

// The keyboard layout the user types with.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Its display name ("English (US)"), empty when unknown.
    virtual QString currentName() = 0;
};
