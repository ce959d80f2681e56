#pragma once

#include <QString>

// Every key Quillo stores in its user defaults, spelled once. The spellings are the stored file's
// format: never change one without migrating what users already have.
namespace SettingsKeys {

// Shortcuts and the voice key
inline const QString customShortcut = QStringLiteral("customShortcut");
inline const QString voiceShortcut = QStringLiteral("voiceShortcut");
inline const QString isFnKeyEnabled = QStringLiteral("isFnKeyEnabled");
inline const QString isHoldToTranscribeEnabled = QStringLiteral("isHoldToTranscribeEnabled");
inline const QString hasSetFnKeyDefault = QStringLiteral("hasSetFnKeyDefault");
inline const QString isTranscriptionShortcutEnabled = QStringLiteral("isTranscriptionShortcutEnabled");

// Start-up, onboarding and permissions
inline const QString hasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
inline const QString permissionGranted = QStringLiteral("permissionGranted");
// Raw value of the onboarding step the next onboarding window opens at
inline const QString lastOnboardingStep = QStringLiteral("LastOnboardingStep");

// The frame shared by the dashboard and onboarding windows, "x y width height"
inline const QString mainWindowFrame = QStringLiteral("NSWindow Frame Main Window");

// Text fix
inline const QString isGPT4Selected = QStringLiteral("isGPT4Selected");
inline const QString fixxxxing = QStringLiteral("fixxxxing");
inline const QString userPrompts = QStringLiteral("userPrompts");
inline const QString userPromptsBackup = QStringLiteral("userPromptsBackup");

// Dictation: languages, vocabulary and the dashboard's counters
inline const QString defaultLanguage = QStringLiteral("default_language");
inline const QString userPreferredLanguages = QStringLiteral("user_preferred_languages");
inline const QString vocabularyWords = QStringLiteral("vocabularyWords");
inline const QString vocabularyWordsBackup = QStringLiteral("vocabularyWordsBackup");
inline const QString totalWordsDictated = QStringLiteral("totalWordsDictated");
inline const QString transcriptionCount = QStringLiteral("transcriptionCount");
inline const QString weeklyStreak = QStringLiteral("weeklyStreak");
inline const QString lastTranscriptionDate = QStringLiteral("lastTranscriptionDate");
inline const QString currentWeekTranscriptions = QStringLiteral("currentWeekTranscriptions");

// The profile the onboarding asks for
inline const QString userFirstName = QStringLiteral("user_first_name");
inline const QString userLastName = QStringLiteral("user_last_name");

// Account
inline const QString isSignedIn = QStringLiteral("isSignedIn");

} // namespace SettingsKeys
