#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <algorithm>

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

// Long lists live in files of their own beside the settings file, so that a counter update does not
// rewrite them (and they are read from the settings file too, where older versions kept them).
// Backups are kept under the backup key or the backup key followed by "-2", "-3"...
inline bool keptInOwnFile(const QString& key)
{
    const auto isOrBacks = [&](const QString& name) {
        return key == name || (key.startsWith(name) && key.size() > name.size() && key.at(name.size()) == u'-');
    };
    return key == userPrompts || key == vocabularyWords || isOrBacks(userPromptsBackup)
        || isOrBacks(vocabularyWordsBackup);
}

// Whether a stored value has the type its readers take. A key not listed takes anything (the long
// lists are judged by their own stores); a value of another type is damage (a hand-edited "yes" where a flag belongs
// would silently read as absent).
inline bool acceptsValue(const QString& key, const QVariant& value)
{
    const int type = value.typeId();
    const bool number = type == QMetaType::LongLong || type == QMetaType::Double;
    static const QStringList flags{isFnKeyEnabled, isHoldToTranscribeEnabled, hasSetFnKeyDefault,
        isTranscriptionShortcutEnabled, hasCompletedOnboarding, permissionGranted, isGPT4Selected, fixxxxing,
        isSignedIn};
    static const QStringList counts{lastOnboardingStep, totalWordsDictated, transcriptionCount, weeklyStreak,
        currentWeekTranscriptions};
    static const QStringList texts{defaultLanguage, userFirstName, userLastName, mainWindowFrame};
    static const QStringList textLists{customShortcut, voiceShortcut, userPreferredLanguages};
    if (flags.contains(key))
        return type == QMetaType::Bool || type == QMetaType::LongLong; // a number reads as a flag
    if (counts.contains(key))
        return number;
    if (texts.contains(key))
        return type == QMetaType::QString;
    if (key == lastTranscriptionDate)
        return type == QMetaType::QDateTime && value.toDateTime().isValid();
    if (textLists.contains(key)) {
        if (type != QMetaType::QVariantList)
            return false;
        const QVariantList items = value.toList();
        return std::all_of(items.begin(), items.end(),
            [](const QVariant& item) { return item.typeId() == QMetaType::QString; });
    }
    return true;
}

} // namespace SettingsKeys
