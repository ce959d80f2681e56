#pragma once

#include "Platform.h"
#include "SingleInstance.h"

#include <memory>

// The real facilities of an X11 desktop session. The X11-backed ones (global shortcuts, hold key,
// windows, key synthesis, accessibility, input source) are real only when Qt runs on xcb and the
// display opens; otherwise they are the null ones and Platform::limitation says why.
// Call after the QGuiApplication exists. `instance` is the single-instance object that already
// claimed this session (main makes it before the GUI); null makes a fresh one.
std::unique_ptr<Platform> makeLinuxPlatform(std::unique_ptr<SingleInstance> instance = nullptr);
