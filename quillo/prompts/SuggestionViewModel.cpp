/*
 * Holds the picker's prompt titles, read once from a UserPromptsManager the model owns, together
 * with a lower-cased composed copy of each for matching. Every change of the search text rebuilds
 * the filtered list, and that list is what the selection index, the moves and the Return lookup
 * refer to. The index is not reset when the list changes: the moves clamp or wrap it, and
 * instructionForReturn refuses one out of range. handleKey turns one key press into a KeyOutcome
 * and leaves closing the panel and running the fix to its caller.
 */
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
    const QList<UserPrompt>& prompts = m_store->userPrompts();
    m_suggestions.reserve(prompts.size());
    m_folded.reserve(prompts.size());
    for (const UserPrompt& prompt : prompts) {
        m_suggestions << prompt.title;
        m_folded << folded(prompt.title);
    }
    // The filtered list must exist before any read or key; with a starting search it already holds
    // only the matches.
    refilter();
    qCDebug(lcPrompts) << "picker model" << m_random.toString(QUuid::WithoutBraces) << "with" << m_suggestions.size()
                       << "prompts";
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

void SuggestionViewModel::chooseShownRow(int index)
{
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    emit selectedIndexChanged(index);
}

void SuggestionViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // The selection is left as it is, so it may now point past the end of a shorter list; the
    // moves and instructionForReturn cope with that.
    refilter();
    emit searchTextChanged(text);
}

void SuggestionViewModel::refilter()
{
    if (m_searchText.isEmpty()) {
        m_filtered = m_suggestions;
        return;
    }
    // Both sides are folded the same way, so the comparison ignores case and treats composed and
    // decomposed accents alike.
    const QString needle = folded(m_searchText);
    m_filtered.clear();
    for (qsizetype i = 0; i < m_folded.size(); ++i) {
        if (m_folded.at(i).contains(needle))
            m_filtered << m_suggestions.at(i);
    }
}

void SuggestionViewModel::moveDown()
{
    const int n = int(m_filtered.size());
    if (n == 0)
        return;
    // Wraps around: from the last of 5 rows, 4 + 1 = 5 becomes 0; a stale index of 7 with 3 rows
    // gives 8 % 3 = 2.
    setSelectedIndex((m_selectedIndex + 1) % n);
}

void SuggestionViewModel::moveUp()
{
    const int n = int(m_filtered.size());
    if (n == 0)
        return;
    // The index may lie outside a list that shrank; bring it back inside before stepping.
    setSelectedIndex(((m_selectedIndex - 1) % n + n) % n);
}

void SuggestionViewModel::moveToFirst()
{
    if (!m_filtered.isEmpty())
        setSelectedIndex(0);
}

void SuggestionViewModel::moveToLast()
{
    if (!m_filtered.isEmpty())
        setSelectedIndex(int(m_filtered.size()) - 1);
}

void SuggestionViewModel::moveBy(int rows)
{
    const int n = int(m_filtered.size());
    if (n == 0)
        return;
    // The current index is clamped first: at a stale 9 with 4 rows, a page up of 2 gives 3 - 2 =
    // 1; the result stops at 0 and n - 1 and never wraps.
    setSelectedIndex(qBound(0, qBound(0, m_selectedIndex, n - 1) + rows, n - 1));
}

std::optional<QString> SuggestionViewModel::instructionForReturn(const QString& typed) const
{
    const QStringList& titles = m_filtered;
    // No title matches the search, so the typed text itself becomes the instruction, even when it
    // is empty.
    if (titles.isEmpty())
        return typed;
    // A stale index after the list shrank runs nothing rather than the wrong prompt.
    if (m_selectedIndex < 0 || m_selectedIndex >= titles.size())
        return std::nullopt;
    const std::optional<UserPrompt> prompt = m_store->promptWithTitle(titles.at(m_selectedIndex));
    if (!prompt)
        return std::nullopt;
    return prompt->description;
}

SuggestionViewModel::KeyOutcome SuggestionViewModel::handleKey(int qtKey, bool isReplyMode, const QString& typed,
    KeyPlace place)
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
        // Without an instruction the key is still consumed, but the panel stays open.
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
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        outcome.consumed = true;
        // A page of zero or fewer rows still moves one row; Page Up turns the step negative.
        moveBy(qMax(1, place.pageRows) * (qtKey == Qt::Key_PageDown ? 1 : -1));
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Left unconsumed, so the search field moves its caret instead.
        if (place.inSearchField)
            break;
        outcome.consumed = true;
        if (qtKey == Qt::Key_Home)
            moveToFirst();
        else
            moveToLast();
        break;
    default:
        break;
    }
    return outcome;
}
