/*
 * Shows the user's prompts as a single-selection list of cards. A model over a list of UserPrompt
 * feeds a delegate that paints each card, and a view turns keys, drags and its context menu into
 * moveRequested and deleteRequested signals. The view never reorders rows itself: whoever handles
 * those signals changes the prompts and feeds them back through setPrompts. setPrompts updates
 * rows in place when the ids keep their order and resets the model otherwise. Drag data carries
 * only row numbers, so dropEvent takes drops from this same view only.
 */
#include "ManagedPromptList.h"

#include "PromptEditorStyle.h"
#include "SymbolIcons.h"

#include <QContextMenuEvent>
#include <algorithm>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

using namespace PromptEditorStyle;

// A private MIME type for row drags; dropEvent accepts nothing else.
const QString kRowsMime = QStringLiteral("application/x-quillo-prompt-rows");
constexpr int kPaddingV = 8;
constexpr int kPaddingH = 12;
constexpr int kSpacing = 16;
constexpr int kIconColumn = 32;
constexpr int kTextSpacing = 6;

// Up to `maxLines` lines of `text` wrapped in `width`, the last cut with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    // Line breaks become spaces, so lines wrap only by width. For example, a description needing
    // four lines with maxLines 2 gives the first laid-out line, then the whole rest of the text
    // elided to one line.
    const QString flat = QString(text).replace('\n', ' ');
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        // Text that ends before maxLines gives fewer entries.
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last line is elided from its start to the end of the text, not just its laid-out
        // part, so cut text ends in an ellipsis.
        if (i == maxLines - 1)
            lines << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
        else
            lines << flat.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// ---- ManagedPromptsModel ----

QString ManagedPromptsModel::shownTitle(const UserPrompt& prompt)
{
    return prompt.title.isEmpty() ? tr("New Prompt") : prompt.title;
}

void ManagedPromptsModel::setPrompts(const QList<UserPrompt>& prompts)
{
    // Rows count as the same when their ids match in the same order; content is not compared here.
    const bool sameRows = prompts.size() == m_prompts.size()
        && std::equal(prompts.begin(), prompts.end(), m_prompts.begin(),
            [](const UserPrompt& a, const UserPrompt& b) { return a.id == b.id; });
    if (!sameRows) {
        // Any change in count, order or identity resets the model, which also resets the view's
        // selection.
        beginResetModel();
        m_prompts = prompts;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        // With the same ids, only rows whose content differs by UserPrompt's == get a dataChanged,
        // so selection and scroll position stay.
        if (prompts.at(i) == m_prompts.at(i))
            continue;
        m_prompts[i] = prompts.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int ManagedPromptsModel::rowOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_prompts.size(); ++i) {
        if (m_prompts.at(i).id == id)
            return int(i);
    }
    // Returns -1 when no prompt has the id.
    return -1;
}

int ManagedPromptsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_prompts.size());
}

QVariant ManagedPromptsModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or one with a valid parent gives an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UserPrompt& prompt = m_prompts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // An empty title shows as "New Prompt", to screen readers too.
        return shownTitle(prompt);
    case Qt::ToolTipRole:
        // A title of 60 characters or fewer gets no tooltip.
        return prompt.title.size() > 60 ? prompt.title : QVariant();
    case PromptIdRole:
        return prompt.id;
    case DescriptionRole:
        return prompt.description;
    case SymbolNameRole:
        return prompt.symbolName;
    default:
        return {};
    }
}

Qt::ItemFlags ManagedPromptsModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    // Rows can be dragged but not dropped onto; only the root accepts drops, so a drop lands
    // between rows.
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base | Qt::ItemIsDropEnabled;
}

QStringList ManagedPromptsModel::mimeTypes() const { return {kRowsMime}; }

QMimeData* ManagedPromptsModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList rows;
    // Row numbers are joined as text; for example, rows 2 and 5 give "2,5".
    for (const QModelIndex& index : indexes)
        rows << QString::number(index.row());
    auto* data = new QMimeData;
    data->setData(kRowsMime, rows.join(',').toLatin1());
    return data;
}

// ---- ManagedPromptDelegate ----

QSize ManagedPromptDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Reserves two description lines whenever there is a description, even one that fits on one
    // line. For example, a 20 px title and a line spacing of 17 give 20 + 6 + 34 = 60, plus 16 of
    // padding, for 76, unless the scaled icon column is taller. The width of 200 is nominal.
    const int title = QFontMetrics(PromptEditorStyle::font(15, QFont::Medium)).height();
    const int description = QFontMetrics(PromptEditorStyle::font(13)).lineSpacing();
    int text = title;
    if (!index.data(ManagedPromptsModel::DescriptionRole).toString().isEmpty())
        text += kTextSpacing + 2 * description;
    return {200, 2 * kPaddingV + qMax(scaled(kIconColumn), text)};
}

void ManagedPromptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    // The card is inset 4 px at each side and 1 px at top and bottom, which leaves a gap between
    // cards.
    const QRect rect = option.rect.adjusted(4, 1, -4, -1);
    const bool selected = option.state & QStyle::State_Selected;
    QPainterPath shape;
    shape.addRoundedRect(rect, 6, 6);
    QColor background = palette.color(QPalette::Base);
    if (selected) {
        background = palette.color(QPalette::Highlight);
        // Selection tints the card with the highlight colour at alpha 60 instead of filling it
        // solid.
        background.setAlpha(60);
    } else if (option.state & QStyle::State_MouseOver) {
        background = palette.color(QPalette::AlternateBase);
    }
    painter->fillPath(shape, background);
    // The focus ring is drawn only on a row that is both focused and selected.
    if (option.state & QStyle::State_HasFocus && selected)
        ViewKit::paintFocusRing(*painter, rect, 6);

    const int iconWidth = scaled(kIconColumn);
    const int iconSide = scaled(18);
    const QString symbol = index.data(ManagedPromptsModel::SymbolNameRole).toString();
    // An unknown symbol name draws the fallback symbol instead of nothing.
    const QString drawn = SymbolIcons::has(symbol) ? symbol : unknownSymbol;
    const QPixmap icon = SymbolIcons::pixmap(drawn, accent(), iconSide, painter->device()->devicePixelRatioF());
    painter->drawPixmap(
        QPointF(rect.left() + kPaddingH + (iconWidth - iconSide) / 2.0, rect.center().y() - iconSide / 2.0 + 0.5),
        icon);

    const int chevronSide = scaled(14);
    const QColor secondary = secondaryText(palette);
    painter->drawPixmap(QPointF(rect.right() - kPaddingH - chevronSide, rect.center().y() - chevronSide / 2.0 + 0.5),
        SymbolIcons::pixmap(QStringLiteral("chevron.right"), secondary, chevronSide,
            painter->device()->devicePixelRatioF()));

    const int textLeft = rect.left() + kPaddingH + iconWidth + kSpacing;
    // Text runs between the icon column and the chevron, at least 10 px wide so that eliding
    // always has room.
    const int textWidth = qMax(10, rect.right() - kPaddingH - chevronSide - kSpacing - textLeft);
    const QFont titleFont = PromptEditorStyle::font(15, QFont::Medium);
    const QFont descriptionFont = PromptEditorStyle::font(13);
    const QFontMetrics titleMetrics(titleFont);
    const QString description = index.data(ManagedPromptsModel::DescriptionRole).toString();
    const QStringList lines = description.isEmpty() ? QStringList()
                                                    : wrappedLines(description, descriptionFont, textWidth, 2);
    const int descriptionLine = QFontMetrics(descriptionFont).lineSpacing();
    const int textHeight = titleMetrics.height()
        + (lines.isEmpty() ? 0 : kTextSpacing + int(lines.size()) * descriptionLine);
    // The title and description lines are centred as one block within the card.
    int y = rect.center().y() - textHeight / 2;

    painter->setFont(titleFont);
    painter->setPen(palette.color(QPalette::Text));
    // The title comes from DisplayRole, so an empty title paints "New Prompt".
    const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
    painter->drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    y += titleMetrics.height() + kTextSpacing;
    painter->setFont(descriptionFont);
    painter->setPen(secondary);
    for (const QString& line : lines) {
        painter->drawText(QRect(textLeft, y, textWidth, descriptionLine), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += descriptionLine;
    }
    painter->restore();
}

// ---- ManagedPromptListView ----

ManagedPromptListView::ManagedPromptListView(QWidget* parent)
    : QListView(parent)
{
    setItemDelegate(new ManagedPromptDelegate(this));
    setAccessibleName(tr("Prompts"));
    setAccessibleDescription(tr("Alt+Up and Alt+Down move the selected prompt; Delete removes it"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // InternalMove lets rows be dragged only within the list; dropEvent decides the destination.
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSpacing(1);
}

void ManagedPromptListView::keyPressEvent(QKeyEvent* event)
{
    const int row = currentIndex().row();
    // Alt+Up and Alt+Down are consumed even at the first or last row, where nothing is emitted, so
    // the plain list never moves the current row on them.
    if (row >= 0 && event->modifiers() == Qt::AltModifier
        && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        if (event->key() == Qt::Key_Up && row > 0)
            emit moveRequested({row}, row - 1);
        else if (event->key() == Qt::Key_Down && row + 1 < model()->rowCount())
            emit moveRequested({row}, row + 2);
        event->accept();
        return;
    }
    // Delete acts only with no modifiers and a current row.
    if (row >= 0 && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit deleteRequested({row});
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ManagedPromptListView::dropEvent(QDropEvent* event)
{
    // Drops from another widget, or without the row type, are refused.
    if (event->source() != this || !event->mimeData()->hasFormat(kRowsMime)) {
        event->ignore();
        return;
    }
    QList<int> rows;
    for (const QByteArray& part : event->mimeData()->data(kRowsMime).split(','))
        rows << part.toInt();
    // Rows are sorted ascending, whatever order the drag listed them in.
    std::sort(rows.begin(), rows.end());
    const QPoint at = event->position().toPoint();
    const QModelIndex target = indexAt(at);
    int destination = model()->rowCount();
    // The upper half of a row inserts before it and the lower half after it. For example, a drop
    // in the lower half of row 2 gives 3, and a drop below the last row gives the row count.
    if (target.isValid())
        destination = at.y() < visualRect(target).center().y() ? target.row() : target.row() + 1;
    // The list moved the rows itself: the drag must not remove them afterwards.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit moveRequested(rows, destination);
}

void ManagedPromptListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    // Right-clicking outside any row opens no menu.
    if (!index.isValid())
        return;
    // The row under the pointer becomes current, so the menu acts on the row shown as selected.
    setCurrentIndex(index);
    const int row = index.row();
    QMenu menu(this);
    // The row is captured when the menu opens; Move Up and Move Down use the same destinations as
    // the Alt keys in keyPressEvent.
    QAction* up = menu.addAction(tr("Move Up"), [this, row] { emit moveRequested({row}, row - 1); });
    // The shortcuts shown in the menu match the keys that keyPressEvent handles.
    up->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    up->setEnabled(row > 0);
    QAction* down = menu.addAction(tr("Move Down"), [this, row] { emit moveRequested({row}, row + 2); });
    down->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    down->setEnabled(row + 1 < model()->rowCount());
    menu.addSeparator();
    menu.addAction(tr("Delete"), [this, row] { emit deleteRequested({row}); })->setShortcut(QKeySequence::Delete);
    // exec blocks until the menu closes; the menu lives on the stack and is gone afterwards.
    menu.exec(event->globalPos());
}
