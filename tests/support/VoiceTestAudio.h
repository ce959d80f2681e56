#pragma once

// Audio for the dictation tests and benches: a tone to feed a microphone, its frequency measured
// back, and what the stand-in's speech endpoint received.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

class StandinProcess;

namespace VoiceTest {

// Mono signed 16-bit little-endian samples of a sine tone, at half scale unless told otherwise.
QByteArray tone(double seconds, int sampleRate, double frequency = 1000.0, double peak = 16383.0);

// The tone's frequency measured from its rising zero crossings (interpolated). Crossings where
// two neighbouring samples together stay below `silence` are skipped (the quiet around a tone
// played through a sound server).
double measuredFrequency(const QByteArray& pcm, int sampleRate, double silence = 0);

// The speech endpoint's connections since the stand-in's last reset, oldest first.
QJsonArray audioConnections(StandinProcess& standin);
// The audio one connection received, as sent.
QByteArray recordedPcm(const QJsonObject& connection);

} // namespace VoiceTest
