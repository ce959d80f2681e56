#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include <cmath>
#include <initializer_list>
#include <utility>

// Whether a picture of the editor shows the page's copy button exactly at `button` (CSS pixels)
// in `colour`: drawn inside its edges, not beyond them. The page reports where its layout put the
// button; a frame still laid out at an earlier size shows it elsewhere (or not at all).
inline bool framePutsButtonAt(const QImage& frame, const QRectF& button, const QColor& colour)
{
    if (frame.isNull() || button.width() < 8 || button.height() < 8 || !colour.isValid())
        return false;
    const qreal ratio = frame.devicePixelRatio();
    const auto isButton = [&](qreal x, qreal y) {
        const QPoint p(int(std::floor(x * ratio)), int(std::floor(y * ratio)));
        if (!frame.rect().contains(p))
            return false;
        const QColor c = frame.pixelColor(p);
        return c.alpha() > 200 && std::abs(c.red() - colour.red()) <= 24 && std::abs(c.green() - colour.green()) <= 24
            && std::abs(c.blue() - colour.blue()) <= 24;
    };
    // Two pixels in from each edge (clear of the rounded corners at the middles) and two out.
    const qreal left = std::ceil(button.left()), right = std::floor(button.right());
    const qreal top = std::ceil(button.top()), bottom = std::floor(button.bottom());
    const qreal midX = std::floor(button.center().x()), midY = std::floor(button.center().y());
    for (const auto& [x, y] : {std::pair{left + 1, midY}, {right - 2, midY}, {midX, top + 1}, {midX, bottom - 2}}) {
        if (!isButton(x, y))
            return false;
    }
    for (const auto& [x, y] : {std::pair{left - 3, midY}, {right + 2, midY}, {midX, top - 3}, {midX, bottom + 2}}) {
        if (isButton(x, y))
            return false;
    }
    return true;
}
