#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>

class SuggestionViewModel;

// The picker's filtered prompts as a list model: one row per title that the search keeps, with
// the title (also the row's accessible name) and the prompt's icon. Follows the search of the
// picker's view model; rows are made only as the view paints them.
class PromptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SymbolNameRole = Qt::UserRole + 1 };

    // The icon shown for a title whose prompt has no known symbol (or is gone).
    static inline const QString fallbackSymbol = QStringLiteral("wand.and.stars.inverse");

    explicit PromptListModel(SuggestionViewModel* viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The icon of the first prompt in list order with this title, or the fallback.
    QString symbolName(const QString& title) const;

private:
    void refresh();

    SuggestionViewModel* m_viewModel;
    QStringList m_titles;
    QHash<QString, QString> m_symbols;           // title -> symbol name; the first prompt with a title wins
    mutable QHash<QString, bool> m_knownSymbols; // which names have a bundled icon
};
