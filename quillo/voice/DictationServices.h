#pragma once

#include <QString>
#include <optional>

class AudioInputFactory;
class Clock;
class DictationCounters;
class DictationContextSource;
class Permissions;
class SoundOutput;
class WindowSystem;

// What a dictation takes from outside voice. The shell fills it from the platform; the controller
// hands it to each dictation's view model, which hands it to its streaming client. Each may be
// missing: without microphones a start fails for want of one, without a sound output the cues are
// skipped, without a context source the context stays as given, without a device id "Unknown" is
// sent, without permissions the microphone counts as allowed, without a clock the system's is read,
// without a window system the panel makes no requests and takes compositing for granted, without
// counters no words are counted.
struct DictationServices {
    AudioInputFactory* microphones = nullptr;
    SoundOutput* sounds = nullptr;
    DictationContextSource* context = nullptr;
    std::optional<QString> deviceId; // this machine's identifier (deviceIdentifier of its MachineId)
    Permissions* permissions = nullptr;
    Clock* clock = nullptr;                // the release debounce's time
    WindowSystem* windows = nullptr;       // the panel's workspace and compositing
    DictationCounters* counters = nullptr; // the dashboard's word and dictation counts
};
