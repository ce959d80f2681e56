#pragma once

#include "UserPrompt.h"
#include "SettingsKeys.h"

#include <QObject>
#include <optional>

class UserDefaults;

// The user's prompts, read once from the user defaults when the store is made. Every user of
// prompts makes its own store; the stored entry is the single source of truth.
class UserPromptsManager : public QObject {
    Q_OBJECT
public:
    static inline const QString promptsKey = SettingsKeys::userPrompts;
    // Where an unreadable stored list is kept before a save replaces it.
    static inline const QString backupKey = SettingsKeys::userPromptsBackup;

    explicit UserPromptsManager(QObject* parent = nullptr);
    // Decodes the stored list ahead of need (the application's start, once its icon shows): the
    // picker's first opening then finds it decoded. Stores made later decode again only when the
    // stored text changed.
    static void readAhead(UserDefaults& defaults);
    explicit UserPromptsManager(UserDefaults& defaults, QObject* parent = nullptr);

    const QList<UserPrompt>& userPrompts() const { return m_prompts; }
    // Replaces the list in memory; savePrompts() writes it.
    void setUserPrompts(const QList<UserPrompt>& prompts);

    // Fills the list from the stored entry, or with the built-ins when there is none or it cannot
    // be read (the built-ins are not written).
    void loadPrompts();
    // Writes the whole list. A stored value that cannot be read is first kept under backupKey.
    // Told later by promptsSaved or saveFailed, once the list is on disk or could not be written.
    void savePrompts();
    // Removes and saves; an index outside the list does nothing.
    void removePrompt(qsizetype index);

    // The first prompt in list order with exactly this title.
    std::optional<UserPrompt> promptWithTitle(const QString& title) const;
    // True when the stored entry exists but could not be read at the last load.
    bool storedValueWasUnreadable() const { return m_unreadable; }
    // Keeps a stored entry that cannot be read under backupKey (a file of its own), unless the same
    // text is kept already. Returns the key newly written, else an empty string.
    QString backUpUnreadableValue();

signals:
    void userPromptsChanged();
    // The whole list was written.
    void promptsSaved();
    // The list could not be written: it lives only until quitting. `unwritten` names the files that
    // failed as the user knows them ("your vocabulary (PATH)", joined by " or ").
    void saveFailed(const QString& unwritten);

private:
    enum class Stored { Absent, Readable, Unreadable };
    Stored readStored(QList<UserPrompt>* prompts) const;

    UserDefaults& m_defaults;
    QList<UserPrompt> m_prompts;
    bool m_unreadable = false;
};
