#pragma once

#include "Platform.h"

#include <memory>

// The real facilities of an X11 desktop session.
std::unique_ptr<Platform> makeLinuxPlatform();
