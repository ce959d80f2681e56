#pragma once

#include "UserPrompt.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

// The prompt editor's sidebar: the prompts the search keeps, one row each (icon, title, up to two
// lines of the instruction, a chevron), reordered by dragging or with Alt+Up and Alt+Down.

class ManagedPromptsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PromptIdRole = Qt::UserRole + 1, DescriptionRole, SymbolNameRole };

    using QAbstractListModel::QAbstractListModel;

    // The same prompts in the same order only change the rows' contents (the current row and
    // the selection stay); anything else rebuilds the rows.
    void setPrompts(const QList<UserPrompt>& prompts);
    const QList<UserPrompt>& prompts() const { return m_prompts; }
    int rowOf(const QUuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // The title a row shows: the prompt's own, or "New Prompt" while it has none.
    static QString shownTitle(const UserPrompt& prompt);

private:
    QList<UserPrompt> m_prompts;
};

class ManagedPromptDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ManagedPromptListView : public QListView {
    Q_OBJECT
public:
    explicit ManagedPromptListView(QWidget* parent = nullptr);

signals:
    // Move the rows at these offsets in front of the row at `destination` (the end: the count).
    void moveRequested(const QList<int>& sourceRows, int destination);
    // The list's delete action, for these rows (no confirmation).
    void deleteRequested(const QList<int>& rows);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
