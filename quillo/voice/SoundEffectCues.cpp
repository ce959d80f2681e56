/*
 * Keeps one preloaded QSoundEffect per cue name, each owned by this object, and install routes
 * SoundCues playback to it through a callback.
 */
#include "SoundEffectCues.h"

#include "SoundCues.h"

#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

static void initSoundResources() { Q_INIT_RESOURCE(sounds); }

SoundEffectCues::SoundEffectCues(QObject* parent)
    : QObject(parent)
{
    initSoundResources();
    for (const char* name : {"start_sound", "end_sound", "error"}) {
        auto* effect = new QSoundEffect(this);
        effect->setSource(QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(QLatin1String(name))));
        effect->setVolume(0.6f);
        m_effects.insert(QLatin1String(name), effect);
    }
}

SoundEffectCues::~SoundEffectCues() = default;

void SoundEffectCues::install(QObject* owner)
{
    QPointer<SoundEffectCues> cues = new SoundEffectCues(owner);
    // The QPointer makes the callback return false once the owner has deleted the player, instead
    // of touching a freed object.
    SoundCues::setPlayer([cues](const QString& name) { return cues && cues->play(name); });
}

bool SoundEffectCues::play(const QString& name)
{
    QSoundEffect* effect = m_effects.value(name);
    // An unknown name, or an effect whose source failed to load, reports false and plays nothing.
    if (!effect || effect->status() == QSoundEffect::Error)
        return false;
    // A cue asked for while it still plays starts again from the beginning.
    effect->stop();
    effect->play();
    return true;
}
