#include "LinuxPlatform.h"

#include "Clock.h"
#include "EtcMachineId.h"
#include "KeychainSecretStore.h"
#include "LinuxPermissions.h"
#include "LocalSocketSingleInstance.h"
#include "QtAudioInput.h"
#include "QtSoundOutput.h"
#include "TrayStatusItem.h"
#include "X11HoldKeyMonitor.h"
#include "X11ShortcutRegistry.h"
#include "AtspiAccessibility.h"
#include "QtClipboardService.h"
#include "X11Connection.h"
#include "X11WindowSystem.h"
#include "XTestKeySynthesizer.h"
#include "XkbInputSource.h"

std::unique_ptr<Platform> makeLinuxPlatform()
{
    auto platform = std::make_unique<Platform>();
    platform->secretStore = std::make_unique<KeychainSecretStore>();
    platform->clock = std::make_unique<SystemClock>();
    platform->machineId = std::make_unique<EtcMachineId>();
    platform->statusItems = std::make_unique<TrayStatusItemFactory>();
    platform->permissions = std::make_unique<LinuxPermissions>();
    platform->singleInstance = std::make_unique<LocalSocketSingleInstance>();
    platform->audioInputs = std::make_unique<QtAudioInputFactory>();
    platform->soundOutput = std::make_unique<QtSoundOutput>();
    platform->shortcuts = std::make_unique<X11ShortcutRegistry>();
    platform->holdKeyMonitor = std::make_unique<X11HoldKeyMonitor>();
    // One private connection for the text services: window properties, key synthesis, XKB.
    auto x11 = std::make_shared<X11Connection>(QByteArray(), nullptr);
    platform->windows = std::make_unique<X11WindowSystem>(x11);
    platform->keys = std::make_unique<XTestKeySynthesizer>(x11);
    platform->clipboard = std::make_unique<QtClipboardService>(x11);
    platform->accessibility = std::make_unique<AtspiAccessibility>();
    platform->inputSource = std::make_unique<XkbInputSource>(x11);
    return platform;
}
