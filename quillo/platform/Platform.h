#pragma once

#include <QString>

#include <memory>

class SecretStore;
class Clock;
class MachineId;
class StatusItemFactory;
class Permissions;
class SingleInstance;
class AudioInputFactory;
class SoundOutput;
class ShortcutRegistry;
class HoldKeyMonitor;
class WindowSystem;
class KeySynthesizer;
class ClipboardService;
class AccessibilityService;
class InputSource;
class LaunchAtLogin;

// The operating-system facilities the application uses, each behind a small interface.
// makeLinuxPlatform() (quillo_platform_linux) fills it with the real implementations,
// FakePlatform (quillo_platform_fake) with in-memory ones that record what they were asked.
// New facilities are added as members here; a missing one is a programming error, so the
// accessors assert.
struct Platform {
    Platform();
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    std::unique_ptr<SecretStore> secretStore;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<MachineId> machineId;
    std::unique_ptr<StatusItemFactory> statusItems;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<AudioInputFactory> audioInputs;
    std::unique_ptr<SoundOutput> soundOutput;
    std::unique_ptr<ShortcutRegistry> shortcuts;
    std::unique_ptr<HoldKeyMonitor> holdKeyMonitor;
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<KeySynthesizer> keys;
    std::unique_ptr<ClipboardService> clipboard;
    std::unique_ptr<AccessibilityService> accessibility;
    std::unique_ptr<InputSource> inputSource;
    std::unique_ptr<LaunchAtLogin> launchAtLogin;

    // Why the desktop-wide facilities (global shortcuts, hold key, windows, key synthesis,
    // accessibility, input source) are do-nothing stand-ins in this session; empty when they are real.
    QString limitation;
};
