/*
 * Serves the picker's filtered prompt titles as rows, each with an icon name. The title-to-symbol
 * map is built once here from the stored prompts, while the titles are re-read from the view model
 * on each search change through a full reset. Icon names are checked against the bundled set
 * lazily and remembered.
 */
#include "PromptListModel.h"

#include "SuggestionViewModel.h"
#include "SymbolIcons.h"
#include "UserPromptsManager.h"

PromptListModel::PromptListModel(SuggestionViewModel* viewModel, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
    , m_titles(viewModel->filteredSuggestions())
{
    const QList<UserPrompt>& prompts = viewModel->userPromptsManager().userPrompts();
    m_symbols.reserve(prompts.size());
    for (const UserPrompt& prompt : prompts) {
        if (!m_symbols.contains(prompt.title))
            m_symbols.insert(prompt.title, prompt.symbolName);
    }
    connect(viewModel, &SuggestionViewModel::searchTextChanged, this, &PromptListModel::refresh);
}

void PromptListModel::refresh()
{
    // The filtered list may change in any way, so views drop all rows rather than receive inserts
    // and removals.
    beginResetModel();
    m_titles = m_viewModel->filteredSuggestions();
    endResetModel();
}

int PromptListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_titles.size()); }

QVariant PromptListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString& title = m_titles.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return title;
    case SymbolNameRole:
        return symbolName(title);
    default:
        return {};
    }
}

QString PromptListModel::symbolName(const QString& title) const
{
    const QString symbol = m_symbols.value(title);
    // Each name is checked with SymbolIcons::has only on its first lookup; later calls reuse the
    // cached answer.
    auto known = m_knownSymbols.constFind(symbol);
    if (known == m_knownSymbols.cend())
        known = m_knownSymbols.insert(symbol, SymbolIcons::has(symbol));
    return known.value() ? symbol : fallbackSymbol;
}
