#include "PromptRowDelegate.h"

#include "PromptListModel.h"
#include "PromptListView.h"
#include "SymbolIcons.h"
#include "ViewKit.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kPadding = 8; // left and right inside the row
constexpr int kIconFrame = 24;
constexpr int kIconSide = 15;
constexpr int kSpacing = 6; // between the icon's frame and the title
} // namespace

PromptRowDelegate::PromptRowDelegate(PromptListView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_font(ViewKit::systemFont(13))
{
}

QSize PromptRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The width is the view's: a row fills it whatever its title.
    return QSize(1, rowHeight + rowSpacing);
}

QString PromptRowDelegate::shownTitle(const QString& title, int rowWidth) const
{
    const int available = rowWidth - (kPadding + kIconFrame + kSpacing) - kPadding;
    return QFontMetrics(m_font).elidedText(title, Qt::ElideRight, qMax(0, available));
}

QPixmap PromptRowDelegate::icon(const QString& symbolName, qreal devicePixelRatio) const
{
    const QString key = symbolName + QLatin1Char('@') + QString::number(devicePixelRatio);
    auto cached = m_icons.constFind(key);
    if (cached == m_icons.cend())
        cached = m_icons.insert(key, SymbolIcons::pixmap(symbolName, Qt::white, kIconSide, devicePixelRatio));
    return cached.value();
}

void PromptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The spacing between rows lies below each row.
    const QRect row(option.rect.left(), option.rect.top(), option.rect.width(), rowHeight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(row), 8, 8);
    if (option.state & QStyle::State_Selected) {
        QColor blue = ViewKit::accentBlue();
        blue.setAlphaF(0.8);
        painter->fillPath(shape, blue);
    } else {
        painter->fillPath(shape, QColor(0, 0, 0, 51));
        // The hover highlight lies over the row's own background, never on the selected row.
        if (const qreal hover = m_view->hoverProgress(index.row()); hover > 0)
            painter->fillPath(shape, QColor(142, 142, 147, qRound(255 * 0.3 * hover)));
    }

    // The keyboard on the list rings the chosen row.
    if ((option.state & QStyle::State_Selected) && m_view->hasFocus())
        ViewKit::paintFocusRing(*painter, QRectF(row), 8);

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = icon(index.data(PromptListModel::SymbolNameRole).toString(), ratio);
    const QRectF iconFrame(row.left() + kPadding, row.top(), kIconFrame, rowHeight);
    painter->drawPixmap(iconFrame.center() - QPointF(kIconSide / 2.0, kIconSide / 2.0), pixmap);

    const QRect text = row.adjusted(kPadding + kIconFrame + kSpacing, 0, -kPadding, 0);
    painter->setFont(m_font);
    painter->setPen(Qt::white);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
        shownTitle(index.data(Qt::DisplayRole).toString(), row.width()));
    painter->restore();
}
