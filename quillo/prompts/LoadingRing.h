#pragma once

// The ring that follows the pointer while a fix runs.
class LoadingRing {
public:
    virtual ~LoadingRing() = default;
    // Shows a ring at the pointer, in place of one still shown; it follows the pointer from there.
    virtual void showAtPointer() = 0;
    virtual void stop() = 0; // safe when none is shown
};
