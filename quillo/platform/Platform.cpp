#include "Platform.h"

#include "AudioInput.h"
#include "Clock.h"
#include "HoldKeyMonitor.h"
#include "ShortcutRegistry.h"
#include "MachineId.h"
#include "Permissions.h"
#include "SecretStore.h"
#include "SingleInstance.h"
#include "SoundOutput.h"
#include "StatusItem.h"
#include "AccessibilityService.h"
#include "ClipboardService.h"
#include "InputSource.h"
#include "KeySynthesizer.h"
#include "LaunchAtLogin.h"
#include "WindowSystem.h"

#include <QtGlobal>

namespace {
Platform* g_platform = nullptr;
}

Platform::Platform() = default;
Platform::~Platform()
{
    if (g_platform == this)
        g_platform = nullptr;
}

Platform& Platform::instance()
{
    Q_ASSERT_X(g_platform, "Platform::instance", "no platform installed");
    return *g_platform;
}

bool Platform::hasInstance() { return g_platform != nullptr; }

void Platform::setInstance(Platform* platform) { g_platform = platform; }
