#pragma once

#include <QList>

#include <optional>
#include <span>

// Splitting a row of items into lines no longer than an available breadth. Pure arithmetic on
// breadths: the flow layout measures its children and hands the numbers here.

// How an item may grow beyond the lower end of its range.
enum class FlexibilityBehavior {
    Minimum, // never grows
    Natural, // grows when its line has room, up to the upper end
    Maximum, // its line must have room for the full upper end (limited to the available breadth)
};

struct LineItemInput {
    struct Range {
        qreal lower = 0;
        qreal upper = 0;
    };
    Range size;          // the smallest and largest breadth the item accepts; lower <= upper
    qreal spacing = 0;   // the gap before the item when it is not the first of its line
    double priority = 0; // higher grows first
    FlexibilityBehavior flexibility = FlexibilityBehavior::Natural;
    bool isLineBreakView = false;
    bool shouldStartInNewLine = false;

    qreal growthRoom() const { return flexibility == FlexibilityBehavior::Minimum ? 0 : size.upper - size.lower; }
};

struct LineItemOutput {
    int index = 0;          // position in the breaker's input
    qreal size = 0;         // the breadth assigned
    qreal leadingSpace = 0; // 0 for the first item of a line

    bool operator==(const LineItemOutput&) const = default;
};

using LineOutputs = QList<LineItemOutput>;

struct FittedLine {
    LineOutputs items;
    qreal remaining = 0; // breadth left over after growth
};

// Whether `run` (the items from input position `firstIndex` on) can form one line of breadth
// `availableSpace`, and if so the breadths it gets after sharing out the free room.
std::optional<FittedLine> fitLine(std::span<const LineItemInput> run, int firstIndex, qreal availableSpace);

// An item that is wider than the available breadth on its own fits no line; both breakers give it a
// line of its own at its lower end (it overflows) and break the items around it as usual.
class LineBreaking {
public:
    virtual ~LineBreaking() = default;
    // The lines in input order, each with its items in input order.
    virtual QList<LineOutputs> breakIntoLines(const QList<LineItemInput>& items, qreal availableSpace) const = 0;
};

// Fills each line as far as it goes.
class FlowLineBreaker final : public LineBreaking {
public:
    QList<LineOutputs> breakIntoLines(const QList<LineItemInput>& items, qreal availableSpace) const override;
};

// Optimal fit in the manner of Knuth and Plass: minimises the squared slack and stretch over all
// lines, which makes lines more even. Quadratic in the item count; meant for short rows of chips.
class KnuthPlassLineBreaker final : public LineBreaking {
public:
    QList<LineOutputs> breakIntoLines(const QList<LineItemInput>& items, qreal availableSpace) const override;
};
