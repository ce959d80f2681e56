#include "PromptListView.h"

#include "PromptRowDelegate.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace {
constexpr int kHoverFadeMs = 200;
constexpr int kScrollMs = 100;
} // namespace

PromptListView::PromptListView(QWidget* parent)
    : QListView(parent)
    , m_delegate(new PromptRowDelegate(this))
    , m_scroll(new QVariantAnimation(this))
{
    setItemDelegate(m_delegate);
    setAccessibleName(QStringLiteral("Prompts"));
    setAccessibleDescription(QStringLiteral("The selected prompt runs on Return"));
    // A Tab stop (the picker's keys hold here as in the search field, typing goes to the field); a
    // click taps a row and leaves the keyboard in the search field.
    setFocusPolicy(Qt::TabFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The picker scrolls to the selection itself, animated and anchored at the bottom.
    setAutoScroll(false);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(margins.left(), margins.top(), margins.right(), 0);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);

    m_scroll->setDuration(kScrollMs);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    m_hoverTick.setInterval(16);
    connect(&m_hoverTick, &QTimer::timeout, this, &PromptListView::stepHover);
}

qreal PromptListView::hoverProgress(int row) const
{
    const qreal linear = m_hover.value(row, 0.0);
    return linear <= 0 ? 0 : QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(linear);
}

int PromptListView::rowsPerPage() const
{
    return qMax(1, viewport()->height() / (PromptRowDelegate::rowHeight + PromptRowDelegate::rowSpacing));
}

void PromptListView::scrollToRow(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    QScrollBar* bar = verticalScrollBar();
    const QRect rect = visualRect(model()->index(row, 0)); // in the viewport, scrolled
    const int target = bar->value() + rect.top() + PromptRowDelegate::rowHeight + margins.bottom()
        - viewport()->height();
    m_scroll->stop();
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(qBound(bar->minimum(), target, bar->maximum()));
    m_scroll->start();
}

int PromptListView::shownRowNearest(int row) const
{
    const int count = model() ? model()->rowCount() : 0;
    if (row < 0 || row >= count)
        return -1;
    const QRect shown = viewport()->rect();
    const auto whole = [&](int r) { return shown.contains(visualRect(model()->index(r, 0))); };
    // Above the view the nearest whole row is further down, below it further up.
    const int step = visualRect(model()->index(row, 0)).top() < shown.top() ? 1 : -1;
    for (int r = row; r >= 0 && r < count; r += step) {
        if (whole(r))
            return r;
    }
    return -1;
}

void PromptListView::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    if (row >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    if (row >= 0 && !m_hover.contains(row))
        m_hover.insert(row, 0.0);
    if (!m_hoverTick.isActive()) {
        m_hoverClock.start();
        m_hoverTick.start();
    }
}

// Moves every highlight toward its target (on for the row under the pointer, off for the others).
void PromptListView::stepHover()
{
    const qreal step = qreal(m_hoverClock.restart()) / kHoverFadeMs;
    bool moving = false;
    for (auto it = m_hover.begin(); it != m_hover.end();) {
        const qreal target = it.key() == m_hoveredRow ? 1.0 : 0.0;
        const qreal value = target > it.value() ? qMin(target, it.value() + step) : qMax(target, it.value() - step);
        if (model() && it.key() < model()->rowCount())
            update(model()->index(it.key(), 0));
        if (value <= 0 && target <= 0) {
            it = m_hover.erase(it);
            continue;
        }
        it.value() = value;
        moving = moving || value != target;
        ++it;
    }
    if (!moving)
        m_hoverTick.stop();
}

void PromptListView::mousePressEvent(QMouseEvent* event)
{
    // No selection by the pointer here: a tap selects through the picker, which then runs the row.
    m_pressedRow = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    event->accept();
}

void PromptListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void PromptListView::mouseMoveEvent(QMouseEvent* event)
{
    setHoveredRow(indexAt(event->position().toPoint()).row());
    event->accept();
}

void PromptListView::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = std::exchange(m_pressedRow, -1);
    event->accept();
    if (event->button() == Qt::LeftButton && pressed >= 0 && indexAt(event->position().toPoint()).row() == pressed)
        emit rowTapped(pressed);
}

bool PromptListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        setHoveredRow(-1);
    return QListView::viewportEvent(event);
}

void PromptListView::wheelEvent(QWheelEvent* event)
{
    m_scroll->stop(); // the user's scroll wins over one toward the choice
    const int before = verticalScrollBar()->value();
    QListView::wheelEvent(event);
    if (verticalScrollBar()->value() != before)
        emit wheelScrolled();
}

void PromptListView::updateGeometries()
{
    QListView::updateGeometries();
    // Room below the last row (beyond the spacing every row has below it), reached by scrolling.
    const int content = contentsSize().height() + margins.bottom() - PromptRowDelegate::rowSpacing;
    verticalScrollBar()->setRange(0, qMax(0, content - viewport()->height()));
}

void PromptListView::focusInEvent(QFocusEvent* event)
{
    // The row a screen reader hears is the chosen one, not the first.
    if (const QModelIndexList chosen = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
        !chosen.isEmpty())
        selectionModel()->setCurrentIndex(chosen.first(), QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
    viewport()->update(); // the chosen row's ring
}

void PromptListView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void PromptListView::reset()
{
    // Other rows now: no highlight carries over.
    m_hover.clear();
    m_hoveredRow = -1;
    m_pressedRow = -1;
    m_hoverTick.stop();
    m_scroll->stop();
    QListView::reset();
}
