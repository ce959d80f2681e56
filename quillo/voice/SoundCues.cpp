#include "SoundCues.h"
#include "Logging.h"

#include <QLoggingCategory>


namespace {
SoundCues::Player& player()
{
    static SoundCues::Player instance;
    return instance;
}
}

namespace SoundCues {

void setPlayer(Player newPlayer) { player() = std::move(newPlayer); }

void play(const QString& name)
{
    if (!player() || !player()(name))
        qCInfo(lcVoice).noquote() << "⚠️ Could not find" << name + QStringLiteral(".wav or sound is already playing");
}

} // namespace SoundCues
