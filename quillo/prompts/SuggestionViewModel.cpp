#include "SuggestionViewModel.h"

#include "UserPromptsManager.h"
#include "UserDefaults.h"
#include "Logging.h"

#include <QLoggingCategory>


namespace {

// Full lower-casing, then composed form so that canonically equivalent texts compare equal.
QString folded(const QString& text) { return text.toLower().normalized(QString::NormalizationForm_C); }

} // namespace

SuggestionViewModel::SuggestionViewModel(const QString& searchText, QObject* parent)
    : SuggestionViewModel(UserDefaults::standard(), searchText, parent)
{
}

SuggestionViewModel::SuggestionViewModel(UserDefaults& defaults, const QString& searchText, QObject* parent)
    : QObject(parent)
    , m_store(new UserPromptsManager(defaults, this))
    , m_searchText(searchText)
    , m_random(QUuid::createUuid())
{
    for (const UserPrompt& prompt : m_store->userPrompts())
        m_suggestions << prompt.title;
    qCDebug(lcPrompts) << "picker model" << m_random.toString(QUuid::WithoutBraces) << "with" << m_suggestions.size() << "prompts";
}

SuggestionViewModel::~SuggestionViewModel() = default;

void SuggestionViewModel::setSelectedIndex(int index)
{
    const bool changed = index != m_selectedIndex;
    m_selectedIndex = index;
    if (changed)
        emit selectedIndexChanged(index);
    emit scrollToSelectedIndex();
}

void SuggestionViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged(text);
}

QStringList SuggestionViewModel::filteredSuggestions() const
{
    if (m_searchText.isEmpty())
        return m_suggestions;
    const QString needle = folded(m_searchText);
    QStringList result;
    for (const QString& title : m_suggestions) {
        if (folded(title).contains(needle))
            result << title;
    }
    return result;
}

void SuggestionViewModel::moveDown()
{
    const int n = int(filteredSuggestions().size());
    if (n == 0)
        return;
    setSelectedIndex((m_selectedIndex + 1) % n);
}

void SuggestionViewModel::moveUp()
{
    const int n = int(filteredSuggestions().size());
    if (n == 0)
        return;
    // The index may lie outside a list that shrank; bring it back inside before stepping.
    setSelectedIndex(((m_selectedIndex - 1) % n + n) % n);
}

std::optional<QString> SuggestionViewModel::instructionForReturn(const QString& typed) const
{
    const QStringList titles = filteredSuggestions();
    if (titles.isEmpty())
        return typed;
    if (m_selectedIndex < 0 || m_selectedIndex >= titles.size())
        return std::nullopt;
    const std::optional<UserPrompt> prompt = m_store->promptWithTitle(titles.at(m_selectedIndex));
    if (!prompt)
        return std::nullopt;
    return prompt->description;
}

SuggestionViewModel::KeyOutcome SuggestionViewModel::handleKey(int qtKey, bool isReplyMode, const QString& typed)
{
    KeyOutcome outcome;
    if (qtKey == Qt::Key_Escape) {
        outcome.consumed = true;
        outcome.close = true;
        return outcome;
    }
    if (isReplyMode)
        return outcome;
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        outcome.consumed = true;
        outcome.instruction = instructionForReturn(typed);
        outcome.close = outcome.instruction.has_value();
        break;
    case Qt::Key_Down:
        outcome.consumed = true;
        moveDown();
        break;
    case Qt::Key_Up:
        outcome.consumed = true;
        moveUp();
        break;
    default:
        break;
    }
    return outcome;
}
