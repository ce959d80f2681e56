#pragma once

#include "LocalKeyMonitor.h"

#include <QStringList>

class UserDefaults;

// The shortcuts the practice pages listen for, read from the stored symbol arrays, and how a key
// event of our own window is matched against them. Keys are looked up through ShortcutSymbols, so
// the practice accepts every key the application's own shortcuts accept.
namespace PracticeShortcuts {

// "customShortcut"; ["⌥", "J"] when missing or not an array of strings (an empty array stays empty).
QStringList promptShortcut(const UserDefaults& defaults);
// "voiceShortcut"; ["fn"] (the hold key) when missing or not an array of strings.
QStringList voiceShortcut(const UserDefaults& defaults);

// A key-down with the array's key while at least the array's modifiers are held (more do not
// matter). An empty array, or one whose key is unknown, never matches.
bool matchesPromptShortcut(const LocalKeyEvent& event, const QStringList& symbols);
// A key-down with the array's key while exactly the array's modifiers are held, in any order of
// the array. The hold-key array and invalid arrays never match here.
bool matchesVoiceShortcut(const LocalKeyEvent& event, const QStringList& symbols);

// One keycap label per part, in the words of a PC keyboard ("Alt", "J"); the hold-key array gives
// the hold key's name.
QStringList keycapLabels(const QStringList& symbols, const QString& holdKeyName);

} // namespace PracticeShortcuts
