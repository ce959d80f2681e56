#include "QtSoundOutput.h"

#include "AudioBackend.h"
#include "QtAudioInput.h"

void QtSoundOutput::preload(const QUrl& source)
{
    if (AudioBackend* backend = loadAudioBackend())
        backend->preload(source);
}

bool QtSoundOutput::play(const QUrl& source, float volume)
{
    AudioBackend* backend = loadAudioBackend();
    return backend && backend->play(source, volume);
}
