#pragma once

#include <QString>
#include <QStringList>

// The hold key's name when none is configured: "Right Ctrl".
QString defaultHoldKeyName();

// Display text of the stored voice shortcut ("voiceShortcut"): modifiers in the order ⌃ ⌥ ⇧ ⌘,
// each once, then the last non-modifier element, joined by " + ". The hold-key array (empty or
// ["fn"]) gives the hold key's own name ("Right Ctrl" by default): there is no Fn key here.
QString formatVoiceShortcut(const QStringList& symbols, const QString& holdKeyName = defaultHoldKeyName());

// The keycaps showing a formatted voice shortcut: the hold key's name alone, else one per part
// (an empty part, as after modifiers only, is an empty keycap).
QStringList voiceKeycapLabels(const QString& formatted, const QString& holdKeyName = defaultHoldKeyName());
