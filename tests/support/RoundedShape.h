#pragma once

// How closely a window's cut follows its rounded corners, in device pixels.
#include <QRect>
#include <QRegion>
#include <QString>
#include <QStringList>

#include <cmath>

// The rows of the top-left corner of `shape` (a rounded rectangle filling `bounds`, with corners
// of `radius`, all in device pixels) whose left edge lies more than a device pixel off the
// corner's arc, as "row: edge, not ideal" entries. A cut in logical pixels at a 1.5 scale strays
// further: its steps are a pixel and a half.
inline QStringList roundedCornerStrays(const QRegion& shape, const QRect& bounds, qreal radius)
{
    QStringList strays;
    for (int y = bounds.top(); y < bounds.top() + int(radius); ++y) {
        int left = bounds.right() + 1;
        for (const QRect& r : shape)
            if (r.top() <= y && y <= r.bottom())
                left = qMin(left, r.left());
        const qreal dy = bounds.top() + radius - (y + 0.5);
        const qreal ideal = bounds.left() + radius - std::sqrt(qMax(0.0, radius * radius - dy * dy));
        if (std::abs(left - ideal) > 1.0)
            strays << QStringLiteral("%1: %2, not %3").arg(y).arg(left).arg(ideal, 0, 'f', 1);
    }
    return strays;
}
