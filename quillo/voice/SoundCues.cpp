/*
 * Maps the three cue names to bundled qrc WAV files and plays them at 0.6 volume through whichever
 * SoundOutput is passed in; preload and play both resolve names through source.
 */
#include "SoundCues.h"

#include "SoundOutput.h"
#include "Logging.h"

#include <QLoggingCategory>

static void initSoundResources() { Q_INIT_RESOURCE(sounds); }

namespace {
constexpr float kVolume = 0.6f;
constexpr const char* kCues[] = {"start_sound", "end_sound", "error"};
}

namespace SoundCues {

QUrl source(const QString& name)
{
    // The cues live in this static library's resources, registered by hand once.
    static const bool registered = (initSoundResources(), true);
    Q_UNUSED(registered);
    for (const char* cue : kCues) {
        // Only listed names resolve: "end_sound" gives qrc:/sounds/end_sound.wav, and any other
        // name gives an invalid URL.
        if (name == QLatin1String(cue))
            return QUrl(QStringLiteral("qrc:/sounds/%1.wav").arg(name));
    }
    return {};
}

void preload(SoundOutput* output)
{
    if (!output)
        return;
    for (const char* cue : kCues)
        output->preload(source(QLatin1String(cue)));
}

void play(SoundOutput* output, const QString& name)
{
    const QUrl cue = source(name);
    // A missing output, an unknown name and a play the output refuses all end in the same log
    // line.
    if (!output || !cue.isValid() || !output->play(cue, kVolume)) {
        qCInfo(lcVoice).noquote() << "⚠️ Could not find"
                                  << name + QStringLiteral(".wav or sound is already playing");
        return;
    }
    qCInfo(lcVoice).noquote() << "Cue played:" << name;
}

} // namespace SoundCues
