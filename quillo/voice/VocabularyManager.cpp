/*
 * Keeps the custom vocabulary in memory and in the stored settings under wordsKey, as a compact
 * JSON array of objects with "id" and "word". Construction loads the stored list; addWord and
 * deleteWord change the list, emit wordsChanged and rewrite the whole list. A stored value that
 * cannot be parsed is left untouched on load and copied to backupKey before a save overwrites it.
 * A save's outcome arrives later as wordsSaved or saveFailed.
 */
#include "VocabularyManager.h"

#include "UserDefaults.h"
#include "Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>


VocabularyWord VocabularyWord::make(const QString& word)
{
    // Identifiers are fresh random UUIDs, so adding the same text twice gives two entries.
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), word};
}

QByteArray VocabularyWord::encodeList(const QList<VocabularyWord>& words)
{
    QJsonArray array;
    for (const VocabularyWord& word : words)
        array.append(QJsonObject{{"id", word.id}, {"word", word.word}});
    // For example [{"id":"…","word":"Qt"}] on one line.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<VocabularyWord>> VocabularyWord::decodeList(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<VocabularyWord> words;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue word = object.value(QLatin1String("word"));
        // One bad element rejects the whole list; an empty array decodes to an empty list.
        if (!value.isObject() || !id.isString() || !word.isString())
            return std::nullopt;
        words.append({id.toString(), word.toString()});
    }
    return words;
}

VocabularyManager::VocabularyManager(QObject* parent)
    : VocabularyManager(UserDefaults::standard(), parent)
{
}

VocabularyManager::VocabularyManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    loadWords();
}

QStringList VocabularyManager::wordTexts() const
{
    QStringList texts;
    for (const VocabularyWord& word : m_words)
        texts << word.word;
    return texts;
}

VocabularyManager::Stored VocabularyManager::readStored(QList<VocabularyWord>* words) const
{
    if (!m_defaults.contains(wordsKey))
        return Stored::Absent;
    // A data value holding the JSON bytes; the same JSON stored as text is read as well.
    const QVariant value = m_defaults.value(wordsKey);
    QByteArray json;
    // Any type other than bytes or text counts as unreadable.
    if (value.typeId() == QMetaType::QByteArray)
        json = value.toByteArray();
    else if (value.typeId() == QMetaType::QString)
        json = value.toString().toUtf8();
    else
        return Stored::Unreadable;
    const auto decoded = VocabularyWord::decodeList(json);
    if (!decoded)
        return Stored::Unreadable;
    // A null pointer only classifies the value, as backUpUnreadableValue does.
    if (words)
        *words = *decoded;
    return Stored::Readable;
}

void VocabularyManager::loadWords()
{
    QList<VocabularyWord> stored;
    switch (readStored(&stored)) {
    case Stored::Readable:
        // wordsChanged is emitted even when the stored list equals the current one.
        m_words = stored;
        emit wordsChanged();
        break;
    case Stored::Unreadable:
        // At construction the current list is still empty.
        qCWarning(lcVoice) << "Stored vocabulary cannot be read; keeping the current list";
        break;
    case Stored::Absent:
        break;
    }
}

QString VocabularyManager::backUpUnreadableValue()
{
    // Absent and readable values need no backup.
    if (readStored(nullptr) != Stored::Unreadable)
        return {};
    const QString raw = m_defaults.rawValue(wordsKey);
    const QString key = m_defaults.keepBackup(backupKey, raw);
    // keepBackup returns an empty key when the same text is already kept; only the length of the
    // raw text is logged.
    if (!key.isEmpty())
        qCWarning(lcVoice) << "Kept the unreadable stored vocabulary under" << key << "(" << raw.size()
                           << "characters)";
    return key;
}

void VocabularyManager::saveWords()
{
    // Must come before setData, which would overwrite the unreadable value.
    backUpUnreadableValue();
    m_defaults.setData(wordsKey, VocabularyWord::encodeList(m_words));
    m_defaults.whenWritten(this, wordsKey, [this](bool ok, const QStringList& unwritten) {
        if (ok) {
            emit wordsSaved();
        } else {
            qCWarning(lcVoice) << "The vocabulary could not be written";
            emit saveFailed(m_defaults.saving().filesForUser(unwritten));
        }
    });
}

void VocabularyManager::addWord(const QString& word)
{
    m_words.append(VocabularyWord::make(word));
    emit wordsChanged();
    saveWords();
}

void VocabularyManager::deleteWord(const QString& id)
{
    // Saves even when nothing matched, so the stored list is rewritten from memory.
    const qsizetype removed = m_words.removeIf([&](const VocabularyWord& word) { return word.id == id; });
    if (removed > 0)
        emit wordsChanged();
    saveWords();
}
