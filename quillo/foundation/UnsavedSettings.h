#pragma once

#include <QMap>
#include <QString>
#include <optional>

// What a quit could not write to the settings file, kept beside it for the next start
// ("<settings>.unsaved", JSON): each settings key that quit changed with its stored text, null for a
// key it removed. UserDefaults keeps it at quit and takes it back at the next start; its writer
// drops it once a write of the settings file holds those changes.
namespace UnsavedSettings {

// A key's stored text; nothing for a key removed.
using Changes = QMap<QString, std::optional<QString>>;

QString pathOf(const QString& settingsPath);

struct Loaded {
    Changes changes; // the ones that can be used
    // Something there could not be used, whole or in part: a link, a folder, another user's file,
    // more than any settings, not what a quit writes, values that cannot be used. It was moved
    // aside to `keptAs` (empty when it could not be) and is told in the log.
    bool unusable = false;
    QString keptAs;
};
// Reads it only from a regular file of this user (no link followed); an empty one is removed.
Loaded load(const QString& settingsPath);

// Puts `changes` over what the file holds now (another Quillo of this user may have left its own
// there); never over something that is not such a file of this user.
bool keep(const QString& settingsPath, const Changes& changes, QString* error);

// Removes it: a write of the settings file holds its changes now. True when it is gone.
bool drop(const QString& settingsPath);

} // namespace UnsavedSettings
