#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include "SettingsKeys.h"

class UserDefaults;

// One entry of the custom vocabulary: the word exactly as typed, with a fixed identifier.
struct VocabularyWord {
    QString id; // upper-case 8-4-4-4-12 UUID text
    QString word;

    friend bool operator==(const VocabularyWord&, const VocabularyWord&) = default;

    static VocabularyWord make(const QString& word);
    static QByteArray encodeList(const QList<VocabularyWord>& words);
    // Nothing when the data is not an array of objects that each have string "id" and "word".
    static std::optional<QList<VocabularyWord>> decodeList(const QByteArray& json);
};

// The custom vocabulary under "vocabularyWords" (a data value holding the JSON array). Each owner
// keeps its own manager; managers meet only in the stored value.
class VocabularyManager : public QObject {
    Q_OBJECT
public:
    static inline const QString wordsKey = SettingsKeys::vocabularyWords;
    static inline const QString backupKey = SettingsKeys::vocabularyWordsBackup;

    explicit VocabularyManager(QObject* parent = nullptr);
    explicit VocabularyManager(UserDefaults& defaults, QObject* parent = nullptr);

    const QList<VocabularyWord>& words() const { return m_words; }
    QStringList wordTexts() const;

    void loadWords();
    // Writes the whole list. A stored value that cannot be read is first kept under backupKey.
    // Told later by wordsSaved or saveFailed.
    void saveWords();
    void addWord(const QString& word);
    // Removes every entry with this identifier.
    void deleteWord(const QString& id);
    // Keeps a stored entry that cannot be read under backupKey (a file of its own), unless the same
    // text is kept already. Returns the key newly written, else an empty string.
    QString backUpUnreadableValue();

signals:
    void wordsChanged();
    void wordsSaved();
    // The list could not be written: it lives only until quitting. `unwritten` names the files that
    // failed as the user knows them ("your vocabulary (PATH)", joined by " or ").
    void saveFailed(const QString& unwritten);

private:
    enum class Stored { Absent, Readable, Unreadable };
    Stored readStored(QList<VocabularyWord>* words) const;

    UserDefaults& m_defaults;
    QList<VocabularyWord> m_words;
};
