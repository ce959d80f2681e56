#include "LineBreaking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

constexpr qreal infinity = std::numeric_limits<qreal>::infinity();

// The run at its lower ends, for an item too wide for any line.
FittedLine overflowingLine(std::span<const LineItemInput> run, int firstIndex)
{
    FittedLine line;
    for (size_t i = 0; i < run.size(); ++i)
        line.items.append({firstIndex + int(i), run[i].size.lower, i == 0 ? 0 : run[i].spacing});
    return line;
}

std::optional<FittedLine> fitOrOverflow(std::span<const LineItemInput> run, int firstIndex, qreal availableSpace)
{
    if (auto fitted = fitLine(run, firstIndex, availableSpace))
        return fitted;
    if (run.size() == 1)
        return overflowingLine(run, firstIndex);
    return std::nullopt;
}

} // namespace

std::optional<FittedLine> fitLine(std::span<const LineItemInput> run, int firstIndex, qreal availableSpace)
{
    const size_t count = run.size();
    if (count == 0)
        return std::nullopt;
    for (size_t i = 1; i < count; ++i) {
        if (run[i].isLineBreakView)
            return std::nullopt;
    }
    const auto startsLine = [](const LineItemInput& item) { return item.shouldStartInNewLine; };
    const auto starters = std::count_if(run.begin(), run.end(), startsLine);
    if (starters > 1 || (starters == 1 && !run[0].shouldStartInNewLine))
        return std::nullopt;

    // After a line break the next item begins the visible line, so it gets no gap.
    const auto spacingOf = [&](size_t i) -> qreal {
        if (i == 0 || (i == 1 && run[0].isLineBreakView))
            return 0;
        return run[i].spacing;
    };

    qreal needed = 0;
    for (size_t i = 0; i < count; ++i)
        needed += run[i].size.lower + spacingOf(i);
    if (needed > availableSpace)
        return std::nullopt;
    qreal remaining = availableSpace - needed;

    for (const LineItemInput& item : run) {
        if (item.flexibility != FlexibilityBehavior::Maximum)
            continue;
        const qreal wanted = std::max(item.size.lower, std::min(item.size.upper, availableSpace)) - item.size.lower;
        if (wanted > remaining)
            return std::nullopt;
    }

    FittedLine line;
    line.items.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        line.items.append({firstIndex + int(i), run[i].size.lower, spacingOf(i)});

    // Higher priorities first; within a priority the items with the least room are served first so
    // that what a capped item cannot take passes on to the others.
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (run[a].priority != run[b].priority)
            return run[a].priority > run[b].priority;
        return run[a].growthRoom() < run[b].growthRoom();
    });
    for (size_t groupStart = 0; groupStart < count;) {
        size_t groupEnd = groupStart;
        while (groupEnd < count && run[order[groupEnd]].priority == run[order[groupStart]].priority)
            ++groupEnd;
        if (remaining > 0) {
            qreal n = qreal(groupEnd - groupStart);
            for (size_t k = groupStart; k < groupEnd; ++k) {
                const LineItemInput& item = run[order[k]];
                qreal share = remaining / n;
                if (item.flexibility == FlexibilityBehavior::Minimum)
                    share = 0;
                else
                    share = std::min(share, item.growthRoom());
                // An unbounded item in an unbounded line keeps its lower end.
                if (!std::isfinite(share))
                    share = 0;
                line.items[qsizetype(order[k])].size += share;
                remaining -= share;
                n -= 1;
            }
        }
        groupStart = groupEnd;
    }
    line.remaining = remaining;
    return line;
}

QList<LineOutputs> FlowLineBreaker::breakIntoLines(const QList<LineItemInput>& items, qreal availableSpace) const
{
    const std::span<const LineItemInput> all(items.constData(), size_t(items.size()));
    QList<LineOutputs> lines;
    size_t start = 0; // the current run is [start, i)
    for (size_t i = 0; i < all.size(); ++i) {
        if (fitLine(all.subspan(start, i + 1 - start), int(start), availableSpace))
            continue;
        // The current run always fits, except a single item too wide for any line.
        if (i > start)
            lines.append(fitOrOverflow(all.subspan(start, i - start), int(start), availableSpace)->items);
        start = i;
    }
    if (start < all.size())
        lines.append(fitOrOverflow(all.subspan(start), int(start), availableSpace)->items);
    return lines;
}

QList<LineOutputs> KnuthPlassLineBreaker::breakIntoLines(const QList<LineItemInput>& items, qreal availableSpace) const
{
    const std::span<const LineItemInput> all(items.constData(), size_t(items.size()));
    const size_t n = all.size();
    if (n == 0)
        return {};
    std::vector<qreal> cost(n + 1, infinity);
    std::vector<std::optional<size_t>> breakAt(n + 1);
    cost[0] = 0;
    for (size_t end = 1; end <= n; ++end) {
        // Every start is tried: a run that stops fitting may fit again further back (a line break
        // at its front, for instance).
        for (size_t start = end; start-- > 0;) {
            const auto fitted = fitOrOverflow(all.subspan(start, end - start), int(start), availableSpace);
            if (!fitted)
                continue;
            qreal stretch = 0;
            for (const LineItemOutput& out : fitted->items) {
                const qreal grown = out.size - all[size_t(out.index)].size.lower;
                stretch += grown * grown;
            }
            // An unbounded line has no slack worth measuring; the per-line penalty still prefers
            // fewer lines.
            const qreal slack = std::isfinite(fitted->remaining) ? fitted->remaining : 0;
            const qreal c = 5.0 * qreal(n - start) + (stretch + (slack * slack + cost[start]));
            if (cost[end] > c) {
                cost[end] = c;
                breakAt[end] = start;
            }
        }
    }
    QList<LineOutputs> lines;
    for (size_t e = n; breakAt[e];) {
        const size_t s = *breakAt[e];
        const auto run = all.subspan(s, e - s);
        const auto fitted = fitLine(run, int(s), availableSpace);
        lines.prepend(fitted ? fitted->items : overflowingLine(run, int(s)).items);
        e = s;
    }
    return lines;
}
