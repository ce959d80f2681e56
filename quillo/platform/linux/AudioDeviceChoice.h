#pragma once

#include <QAudioDevice>
#include <QLoggingCategory>
#include <QMediaDevices>

// The microphone a dictation records from: the one QUILLO_AUDIO_INPUT names by id (a freshly
// started sound server may still advertise an older default), else the default input. Shared by
// the audio module and its probe, so the onboarding names the device dictation will use.
inline QAudioDevice chosenAudioInput(const QLoggingCategory& log)
{
    const QByteArray wanted = qgetenv("QUILLO_AUDIO_INPUT");
    if (!wanted.isEmpty()) {
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (device.id() == wanted)
                return device;
        }
        qCWarning(log) << "Input device" << wanted << "not found; using the default input";
    }
    return QMediaDevices::defaultAudioInput();
}
