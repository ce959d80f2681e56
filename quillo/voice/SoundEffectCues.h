#pragma once

#include <QHash>
#include <QObject>

class QSoundEffect;

// Plays the bundled dictation cues ("start_sound", "end_sound", "error") with QSoundEffect. The
// effects are loaded once, up front, so a cue starts without decoding delay.
class SoundEffectCues : public QObject {
    Q_OBJECT
public:
    explicit SoundEffectCues(QObject* parent = nullptr);
    ~SoundEffectCues() override;

    // Creates the process-wide player and hands it to SoundCues.
    static void install(QObject* owner);

    bool play(const QString& name);

private:
    QHash<QString, QSoundEffect*> m_effects;
};
