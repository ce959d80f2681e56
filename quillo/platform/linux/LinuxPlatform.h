#pragma once

#include "Platform.h"

#include <memory>

// The real facilities of an X11 desktop session. The X11-backed ones (global shortcuts, hold key,
// windows, key synthesis, accessibility, input source) are real only when Qt runs on xcb and the
// display opens; otherwise they are the null ones and Platform::limitation says why.
// Call after the QGuiApplication exists.
std::unique_ptr<Platform> makeLinuxPlatform();
