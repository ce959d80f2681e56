/*
 * Defines Platform's constructor and destructor where every facility's header is included, so each
 * std::unique_ptr member can destroy a complete type.
 */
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

Platform::Platform() = default;
Platform::~Platform() = default;
