#include "QtSoundOutput.h"

#include <QSoundEffect>

QtSoundOutput::QtSoundOutput() = default;

QtSoundOutput::~QtSoundOutput() { qDeleteAll(m_effects); }

QSoundEffect* QtSoundOutput::effect(const QUrl& source)
{
    QSoundEffect*& effect = m_effects[source];
    if (!effect) {
        effect = new QSoundEffect;
        effect->setSource(source);
    }
    return effect;
}

void QtSoundOutput::preload(const QUrl& source) { effect(source); }

bool QtSoundOutput::play(const QUrl& source, float volume)
{
    QSoundEffect* sound = effect(source);
    if (sound->status() == QSoundEffect::Error)
        return false;
    sound->setVolume(volume);
    // A sound asked for while it still plays starts again from the beginning.
    sound->stop();
    sound->play();
    return true;
}
