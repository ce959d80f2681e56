#pragma once

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

class PromptListView;

// Paints one row of the picker's list: the prompt's icon and title on a rounded background,
// blue when selected, dark otherwise, with the gray hover highlight fading in over the others.
class PromptRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;
    static constexpr int rowSpacing = 2;

    explicit PromptRowDelegate(PromptListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The title as the row shows it in `rowWidth`: elided only when it does not fit.
    QString shownTitle(const QString& title, int rowWidth) const;

private:
    QPixmap icon(const QString& symbolName, qreal devicePixelRatio) const;

    PromptListView* m_view;
    QFont m_font;
    mutable QHash<QString, QPixmap> m_icons; // one rendering per symbol and pixel ratio
};
