#include "WindowMatch.h"

#include <limits>

namespace WindowMatch {
namespace {

int distance(const QRect& a, const QRect& b)
{
    return qAbs(a.left() - b.left()) + qAbs(a.top() - b.top()) + qAbs(a.right() - b.right())
        + qAbs(a.bottom() - b.bottom());
}

} // namespace

int choose(const QList<Candidate>& candidates, const QString& title, const QRect& frame)
{
    if (candidates.size() == 1)
        return 0; // the application's only window, even when its title changed meanwhile
    QList<int> pool;
    if (!title.isEmpty()) {
        for (int i = 0; i < candidates.size(); ++i) {
            if (candidates[i].name == title)
                pool << i;
        }
    }
    if (pool.size() == 1)
        return pool.first();
    if (pool.isEmpty()) { // a title that changed since: the place still tells
        for (int i = 0; i < candidates.size(); ++i)
            pool << i;
    }

    if (frame.isValid()) {
        int best = std::numeric_limits<int>::max();
        QList<int> nearest;
        for (const int i : std::as_const(pool)) {
            if (!candidates[i].extents.isValid())
                continue;
            const int d = distance(candidates[i].extents, frame);
            if (d > placeTolerance || d > best)
                continue;
            if (d < best)
                nearest.clear();
            best = d;
            nearest << i;
        }
        if (nearest.size() == 1)
            return nearest.first();
        if (!nearest.isEmpty())
            pool = nearest;
    }

    // Still several alike: the active one is the user's (read before our picker took the focus).
    int active = -1;
    for (const int i : std::as_const(pool)) {
        if (!candidates[i].active)
            continue;
        if (active >= 0)
            return -1;
        active = i;
    }
    return active;
}

} // namespace WindowMatch
