#include "UserPromptsManager.h"

#include "UserDefaults.h"
#include "Logging.h"

#include <QLoggingCategory>


UserPromptsManager::UserPromptsManager(QObject* parent)
    : UserPromptsManager(UserDefaults::standard(), parent)
{
}

UserPromptsManager::UserPromptsManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    loadPrompts();
}

void UserPromptsManager::setUserPrompts(const QList<UserPrompt>& prompts)
{
    m_prompts = prompts;
    emit userPromptsChanged();
}

namespace {

// Every picker opening makes a store, and decoding a long list takes a while (tens of ms for
// thousands of prompts): the list last decoded, or saved, stays here with the stored value's
// revision, which no other value in this process ever has.
struct LastList {
    quint64 revision = 0;
    QList<UserPrompt> prompts;
};
LastList& lastList()
{
    static LastList last;
    return last;
}

} // namespace

UserPromptsManager::Stored UserPromptsManager::readStored(QList<UserPrompt>* prompts) const
{
    if (!m_defaults.contains(promptsKey))
        return Stored::Absent;
    LastList& last = lastList();
    const quint64 revision = m_defaults.revision(promptsKey);
    if (revision != last.revision) {
        // Written as JSON text; a data value holding the same bytes is read as well. The
        // unescaped text goes before the list is decoded: a long list is megabytes.
        QByteArray json;
        {
            const QVariant value = m_defaults.value(promptsKey);
            if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
                return Stored::Unreadable;
            json = value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
        }
        const std::optional<QList<UserPrompt>> decoded = UserPrompt::decodeList(json);
        if (!decoded)
            return Stored::Unreadable;
        last = {revision, *decoded};
    }
    if (prompts)
        *prompts = last.prompts;
    return Stored::Readable;
}

void UserPromptsManager::readAhead(UserDefaults& defaults)
{
    // Made, read and dropped: the decoded list stays behind for the next store.
    UserPromptsManager store(defaults);
}

void UserPromptsManager::loadPrompts()
{
    QList<UserPrompt> stored;
    const Stored state = readStored(&stored);
    m_unreadable = state == Stored::Unreadable;
    if (state == Stored::Readable) {
        m_prompts = stored;
    } else {
        if (m_unreadable)
            qCWarning(lcPrompts) << "Stored prompts cannot be read; showing the built-in prompts";
        m_prompts = UserPrompt::defaultPrompts();
    }
    emit userPromptsChanged();
}

QString UserPromptsManager::backUpUnreadableValue()
{
    if (readStored(nullptr) != Stored::Unreadable)
        return {};
    // The stored text as the user defaults read it; their raw form only when even that fails.
    const QVariant value = m_defaults.value(promptsKey);
    QString raw;
    if (value.typeId() == QMetaType::QString)
        raw = value.toString();
    else if (value.typeId() == QMetaType::QByteArray)
        raw = QString::fromUtf8(value.toByteArray());
    else
        raw = m_defaults.rawValue(promptsKey);
    const QString key = m_defaults.keepBackup(backupKey, raw);
    if (!key.isEmpty())
        qCWarning(lcPrompts) << "Kept the unreadable stored prompts under" << key << "(" << raw.size() << "characters)";
    return key;
}

void UserPromptsManager::savePrompts()
{
    backUpUnreadableValue();
    // Encoded on the writer thread: a long list is megabytes of JSON.
    m_defaults.setEncodedLater(promptsKey,
        [prompts = m_prompts] { return UserDefaults::encode(QString::fromUtf8(UserPrompt::encodeList(prompts))); });
    lastList() = {m_defaults.revision(promptsKey), m_prompts};
    m_unreadable = false;
    m_defaults.whenWritten(this, promptsKey, [this](bool ok, const QStringList& unwritten) {
        if (ok) {
            emit promptsSaved();
        } else {
            qCWarning(lcPrompts) << "The prompt list could not be written";
            emit saveFailed(m_defaults.saving().filesForUser(unwritten));
        }
    });
}

void UserPromptsManager::removePrompt(qsizetype index)
{
    if (index < 0 || index >= m_prompts.size())
        return;
    m_prompts.removeAt(index);
    emit userPromptsChanged();
    savePrompts();
}

std::optional<UserPrompt> UserPromptsManager::promptWithTitle(const QString& title) const
{
    for (const UserPrompt& prompt : m_prompts) {
        if (prompt.title == title)
            return prompt;
    }
    return std::nullopt;
}
