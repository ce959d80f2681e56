/*
 * Places items in lines along one axis and wraps them across the other. Sizes are worked in
 * breadth (along the axis) and depth (across it), which toSize and fromSize convert from and to
 * widths and heights. arrange turns the non-empty items into size ranges and hands them to a
 * greedy or Knuth–Plass line breaker. It then clamps each size and adds justification, line gaps
 * and alignment. sizeHint, heightForWidth and setGeometry each arrange anew. heightForWidth keeps
 * one width's answer, which invalidate drops and every setter calls.
 */
#include "FlowLayout.h"

#include <QApplication>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qreal infinity = std::numeric_limits<qreal>::infinity();

// The share of the free space put before an item: none, half or all. A value outside the enum
// gives 0.
qreal fraction(FlowAlignment alignment)
{
    switch (alignment) {
    case FlowAlignment::Leading:
        return 0.0;
    case FlowAlignment::Center:
        return 0.5;
    case FlowAlignment::Trailing:
        return 1.0;
    }
    return 0.0;
}

// Qt's "no maximum" is a large number; here it is an unbounded range.
qreal unbounded(int value) { return value >= QLAYOUTSIZE_MAX ? infinity : qreal(value); }

// Items without a widget, such as spacers, give null here and are no breaks.
bool isLineBreak(const QLayoutItem* item) { return qobject_cast<const LineBreak*>(item->widget()) != nullptr; }

} // namespace

LineBreak::LineBreak(QWidget* parent)
    : QWidget(parent)
{
    // A zero size keeps a break from taking any breadth or depth of its own.
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

FlowLayout::FlowLayout(Qt::Orientation axis, const Options& options, QWidget* parent)
    : QLayout(parent)
    , m_axis(axis)
    , m_options(options)
{
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; one handed out by takeAt has left the list and is not deleted
    // here.
    for (const Entry& entry : std::as_const(m_entries))
        delete entry.item;
}

FlowLayout::Entry* FlowLayout::entryFor(QWidget* child)
{
    for (Entry& entry : m_entries) {
        // Linear search. A widget not in the layout gives null, and the setters then do nothing.
        if (entry.item->widget() == child)
            return &entry;
    }
    return nullptr;
}

void FlowLayout::setFlexibility(QWidget* child, FlexibilityBehavior flexibility)
{
    if (Entry* entry = entryFor(child)) {
        entry->flexibility = flexibility;
        invalidate();
    }
}

void FlowLayout::setDefaultFlexibility(FlexibilityBehavior flexibility)
{
    m_defaultFlexibility = flexibility;
    invalidate();
}

void FlowLayout::setStartInNewLine(QWidget* child, bool startInNewLine)
{
    if (Entry* entry = entryFor(child)) {
        entry->startInNewLine = startInNewLine;
        invalidate();
    }
}

void FlowLayout::addLineBreak() { addWidget(new LineBreak); }

void FlowLayout::addItem(QLayoutItem* item)
{
    // No flexibility of its own: arrange falls back to the default on each pass, so a later
    // setDefaultFlexibility reaches this item.
    m_entries.append(Entry{item, std::nullopt, false});
    invalidate();
}

int FlowLayout::count() const { return int(m_entries.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    QLayoutItem* item = m_entries.takeAt(index).item;
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

// Only a horizontal flow's depth, its height, depends on the width it gets.
bool FlowLayout::hasHeightForWidth() const { return m_axis == Qt::Horizontal; }

int FlowLayout::heightForWidth(int width) const
{
    // One width is cached: asking for 300 twice arranges once, while alternating two widths
    // arranges every time.
    if (m_heightForWidth && m_heightForWidth->first == width)
        return m_heightForWidth->second;
    const QMargins margins = contentsMargins();
    // Margins of 10 on each side leave 280 of a 300 width; a width below the margins leaves 0.
    const qreal available = qMax(0, width - margins.left() - margins.right());
    const int height = qCeil(totalSize(arrange(available), available).depth) + margins.top() + margins.bottom();
    m_heightForWidth = std::pair(width, height);
    return height;
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // With infinite breadth no item is too wide, so each keeps its ideal breadth.
    const QSizeF size = fromSize(totalSize(arrange(infinity), infinity));
    return QSize(qCeil(size.width()) + margins.left() + margins.right(),
        qCeil(size.height()) + margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // Narrowed to its widest child, every child on a line of its own.
    Size minimum;
    // Empty items, such as hidden widgets, take no room.
    for (const Entry& entry : m_entries) {
        if (entry.item->isEmpty())
            continue;
        const Size size = toSize(entry.item->minimumSize());
        minimum.breadth = qMax(minimum.breadth, size.breadth);
        minimum.depth = qMax(minimum.depth, size.depth);
    }
    const QMargins margins = contentsMargins();
    return fromSize(minimum).toSize() + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::invalidate()
{
    m_heightForWidth.reset();
    QLayout::invalidate();
}

FlowLayout::Size FlowLayout::toSize(const QSizeF& size) const
{
    // For a vertical flow, a 40 × 100 size becomes breadth 100 and depth 40.
    return m_axis == Qt::Horizontal ? Size{size.width(), size.height()} : Size{size.height(), size.width()};
}

QSizeF FlowLayout::fromSize(const Size& size) const
{
    return m_axis == Qt::Horizontal ? QSizeF(size.breadth, size.depth) : QSizeF(size.depth, size.breadth);
}

qreal FlowLayout::styleSpacing(QSizePolicy::ControlTypes first, QSizePolicy::ControlTypes second,
    Qt::Orientation orientation) const
{
    QWidget* widget = parentWidget();
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // A negative answer means the style has no spacing for this pair, so the plain metric is used.
    // A result that is still negative counts as 0.
    int spacing = style->combinedLayoutSpacing(first, second, orientation, nullptr, widget);
    if (spacing < 0) {
        const auto metric = orientation == Qt::Horizontal ? QStyle::PM_LayoutHorizontalSpacing
                                                          : QStyle::PM_LayoutVerticalSpacing;
        spacing = style->pixelMetric(metric, nullptr, widget);
    }
    return qMax(0, spacing);
}

QList<FlowLayout::Line> FlowLayout::arrange(qreal availableBreadth) const
{
    const Qt::Orientation crossAxis = m_axis == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal;
    // Empty items are left out, so the breaker's output indexes refer to this list, not to
    // m_entries.
    QList<const Entry*> children;
    for (const Entry& entry : m_entries) {
        if (!entry.item->isEmpty())
            children.append(&entry);
    }

    QList<LineItemInput> inputs;
    inputs.reserve(children.size());
    for (qsizetype i = 0; i < children.size(); ++i) {
        const Entry& entry = *children.at(i);
        const QLayoutItem* item = entry.item;
        const Size ideal = toSize(item->sizeHint());
        const Size minimum = toSize(item->minimumSize());
        const QSize maximumHint = item->maximumSize();
        const qreal maximum = m_axis == Qt::Horizontal ? unbounded(maximumHint.width())
                                                       : unbounded(maximumHint.height());
        LineItemInput input;
        // Too wide for the line: the child narrows as far as it can.
        input.size.lower = ideal.breadth > availableBreadth ? qMin(qMax(minimum.breadth, availableBreadth), maximum)
                                                            : ideal.breadth;
        // For an ideal breadth of 300, a minimum of 120 and 200 available, the lower bound is 200;
        // with a minimum of 250 it stays 250 and overflows. The upper bound rises to the maximum,
        // which is infinite when unbounded.
        input.size.upper = qMax(input.size.lower, maximum);
        // A fixed spacing is set on every item, the first included; style spacing needs a
        // neighbour, so the first item gets none here.
        if (m_options.itemSpacing)
            input.spacing = *m_options.itemSpacing;
        else if (i > 0)
            input.spacing = styleSpacing(children.at(i - 1)->item->controlTypes(), item->controlTypes(), m_axis);
        input.priority = 0; // Qt widgets carry no layout priority
        input.flexibility = entry.flexibility.value_or(m_defaultFlexibility);
        input.isLineBreakView = isLineBreak(item);
        input.shouldStartInNewLine = entry.startInNewLine;
        inputs.append(input);
    }

    const FlowLineBreaker greedy;
    const KnuthPlassLineBreaker even;
    // distributeItemsEvenly chooses the Knuth–Plass breaker; otherwise items fill each line
    // greedily.
    const LineBreaking& breaker = m_options.distributeItemsEvenly ? static_cast<const LineBreaking&>(even) : greedy;
    const QList<LineOutputs> brokenLines = breaker.breakIntoLines(inputs, availableBreadth);

    QList<Line> lines;
    lines.reserve(brokenLines.size());
    for (const LineOutputs& outputs : brokenLines) {
        Line line;
        for (const LineItemOutput& output : outputs) {
            QLayoutItem* item = children.at(output.index)->item;
            const Size minimum = toSize(item->minimumSize());
            const Size maximum = toSize(item->maximumSize());
            Placed placed{item, {}, output.leadingSpace};
            // The breaker's breadth is clamped to the item's own range; a maximum below the
            // minimum counts as the minimum.
            placed.size.breadth = qBound(minimum.breadth, output.size, qMax(minimum.breadth, maximum.breadth));
            // In a horizontal flow, an item with height-for-width takes the height for its given
            // breadth, rounded to whole pixels.
            placed.size.depth = m_axis == Qt::Horizontal && item->hasHeightForWidth()
                ? item->heightForWidth(qRound(placed.size.breadth))
                : toSize(item->sizeHint()).depth;
            line.size.breadth += placed.size.breadth + placed.leadingSpace;
            line.size.depth = qMax(line.size.depth, placed.size.depth);
            line.items.append(placed);
        }
        // A line holding only a LineBreak gets no gap before it further down.
        line.onlyLineBreak = outputs.size() == 1 && isLineBreak(line.items.first().item);
        lines.append(line);
    }

    // An unbounded line has nothing to stretch to; it keeps its natural gaps.
    if (m_options.justified && std::isfinite(availableBreadth)) {
        for (Line& line : lines) {
            if (line.items.size() < 2)
                continue;
            // The free breadth is shared among the gaps: with 300 available, a 240-wide line of 4
            // items adds 20 before each item after the first.
            const qreal extra = (availableBreadth - line.size.breadth) / qreal(line.items.size() - 1);
            for (qsizetype i = 1; i < line.items.size(); ++i)
                line.items[i].leadingSpace += extra;
            line.size.breadth = availableBreadth;
        }
    }

    // Each line's control types are the union of its items' types, so spacing between lines
    // accounts for every kind on both lines.
    QList<QSizePolicy::ControlTypes> lineTypes;
    for (const Line& line : std::as_const(lines)) {
        QSizePolicy::ControlTypes types;
        for (const Placed& placed : line.items)
            types |= placed.item->controlTypes();
        lineTypes.append(types);
    }
    for (qsizetype k = 1; k < lines.size(); ++k) {
        // The later line is asked for its distance to the earlier one.
        lines[k].leadingSpace = m_options.lineSpacing ? *m_options.lineSpacing
                                                      : styleSpacing(lineTypes.at(k), lineTypes.at(k - 1), crossAxis);
    }
    for (Line& line : lines) {
        if (line.onlyLineBreak)
            line.leadingSpace = 0;
    }

    qreal widest = 0;
    for (const Line& line : std::as_const(lines))
        widest = qMax(widest, line.size.breadth);
    const qreal alignment = fraction(m_options.alignmentOnBreadth);
    for (Line& line : lines) {
        const bool measurable = std::any_of(line.items.cbegin(), line.items.cend(),
            [this](const Placed& placed) { return toSize(placed.item->sizeHint()).breadth > 0; });
        if (!line.items.isEmpty() && measurable)
            line.items.first().leadingSpace += (widest - line.size.breadth) * alignment;
    }
    return lines;
}

FlowLayout::Size FlowLayout::totalSize(const QList<Line>& lines, qreal availableBreadth) const
{
    Size total;
    for (const Line& line : lines) {
        // The depth adds each line and the gap before it; the breadth is the widest line's.
        total.breadth = qMax(total.breadth, line.size.breadth);
        total.depth += line.size.depth + line.leadingSpace;
    }
    // A justified, finite flow claims the full breadth even when no line filled it.
    if (m_options.justified && std::isfinite(availableBreadth) && !lines.isEmpty())
        total.breadth = availableBreadth;
    return total;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    const Size origin = toSize(QSizeF(area.x(), area.y()));
    const qreal available = toSize(area.size()).breadth;
    const qreal alignment = fraction(m_options.alignmentOnDepth);
    qreal depthCursor = origin.depth;
    for (const Line& line : arrange(available)) {
        depthCursor += line.leadingSpace;
        qreal breadthCursor = origin.breadth;
        for (const Placed& placed : line.items) {
            breadthCursor += placed.leadingSpace;
            const qreal depth = depthCursor + (line.size.depth - placed.size.depth) * alignment;
            const QSizeF position = fromSize(Size{breadthCursor, depth});
            const QSizeF size = fromSize(placed.size);
            // Position and size are each rounded on their own, per item.
            placed.item->setGeometry(QRect(qRound(position.width()), qRound(position.height()), qRound(size.width()),
                qRound(size.height())));
            breadthCursor += placed.size.breadth;
        }
        depthCursor += line.size.depth;
    }
}

HFlowLayout::HFlowLayout(const Options& options, QWidget* parent)
    : FlowLayout(Qt::Horizontal, options, parent)
{
}

HFlow::HFlow(const FlowLayout::Options& options, QWidget* parent)
    : QWidget(parent)
    , m_layout(new HFlowLayout(options, this))
{
    // The flow fills the widget, with no margins of its own.
    m_layout->setContentsMargins(0, 0, 0, 0);
}
