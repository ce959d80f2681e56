#include "LinuxPlatform.h"

#include "Clock.h"
#include "EtcMachineId.h"
#include "KeychainSecretStore.h"
#include "LinuxPermissions.h"
#include "LocalSocketSingleInstance.h"
#include "NullFacilities.h"
#include "OwnKeyPresses.h"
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
#include "XdgAutostart.h"

#include <QGuiApplication>

namespace {

// The private connection of the text services (window properties, key synthesis, XKB), or why
// there is none. Under another Qt platform no X connection is opened at all, even with $DISPLAY
// set: our own windows would not be X windows.
std::shared_ptr<X11Connection> openX11(QString& problem)
{
    const QString qpa = QGuiApplication::platformName();
    if (qpa != QLatin1String("xcb")) {
        problem = QStringLiteral("no X11 display (the Qt platform is \"%1\")").arg(qpa);
        return nullptr;
    }
    auto x11 = std::make_shared<X11Connection>(QByteArray(), nullptr);
    if (!x11->isOpen()) {
        problem = x11->errorString();
        return nullptr;
    }
    return x11;
}

void addX11Facilities(Platform& platform, const std::shared_ptr<X11Connection>& x11)
{
    // The watch of the user's keys hears ours too: the keys we send, our shortcuts and the hold key
    // are told to it through this one.
    auto ownKeys = std::make_shared<OwnKeyPresses>();
    auto shortcuts = std::make_unique<X11ShortcutRegistry>(QByteArray(), ownKeys);
    platform.holdKeyMonitor = std::make_unique<X11HoldKeyMonitor>(QByteArray(), ownKeys);
    platform.windows = std::make_unique<X11WindowSystem>(x11, ownKeys);
    auto keys = std::make_unique<XTestKeySynthesizer>(x11, *platform.windows, ownKeys);
    // Our chords still reach their window while the shortcuts hold the keyboard.
    keys->letGoOfHoldsBy(shortcuts.get());
    platform.shortcuts = std::move(shortcuts);
    platform.keys = std::move(keys);
    platform.accessibility = std::make_unique<AtspiAccessibility>();
    platform.inputSource = std::make_unique<XkbInputSource>(x11);
}

void addNullFacilities(Platform& platform, const QString& reason)
{
    platform.shortcuts = std::make_unique<NullShortcutRegistry>(reason);
    platform.holdKeyMonitor = std::make_unique<NullHoldKeyMonitor>(reason);
    platform.windows = std::make_unique<NullWindowSystem>(reason);
    platform.keys = std::make_unique<NullKeySynthesizer>(reason);
    platform.accessibility = std::make_unique<NullAccessibility>();
    platform.inputSource = std::make_unique<NullInputSource>();
    platform.limitation = reason;
}

} // namespace

std::unique_ptr<Platform> makeLinuxPlatform(std::unique_ptr<SingleInstance> instance)
{
    auto platform = std::make_unique<Platform>();
    platform->secretStore = std::make_unique<KeychainSecretStore>();
    platform->clock = std::make_unique<SystemClock>();
    platform->machineId = std::make_unique<EtcMachineId>();
    platform->statusItems = std::make_unique<TrayStatusItemFactory>();
    platform->permissions = std::make_unique<LinuxPermissions>();
    // The one that settled this start's claim, made before the GUI existed; a new one otherwise.
    platform->singleInstance = instance ? std::move(instance) : std::make_unique<LocalSocketSingleInstance>();
    platform->audioInputs = std::make_unique<QtAudioInputFactory>();
    platform->soundOutput = std::make_unique<QtSoundOutput>();
    platform->launchAtLogin = std::make_unique<XdgAutostart>();

    QString problem;
    const std::shared_ptr<X11Connection> x11 = openX11(problem);
    if (x11)
        addX11Facilities(*platform, x11);
    else
        addNullFacilities(*platform, problem);
    // Qt's clipboard works on any platform; only the PRIMARY owner check needs the connection.
    platform->clipboard = std::make_unique<QtClipboardService>(x11);
    return platform;
}
