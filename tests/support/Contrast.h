#pragma once

#include <QImage>
#include <QRgb>

#include <cmath>
#include <optional>

// What a person sees change between two pictures of one place, in the measure of text contrast.

// The relative luminance of a pixel, over black where it is translucent (our panels are dark).
inline double relativeLuminance(QRgb pixel)
{
    const auto channel = [alpha = qAlpha(pixel)](int value) {
        const double c = value * (alpha / 255.0) / 255.0; // premultiplied over black
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The pixels whose two colours differ at a contrast of 3:1 or more; nothing when the pictures'
// sizes differ.
inline std::optional<int> pixelsChangedAtThreeToOne(const QImage& before, const QImage& after)
{
    if (before.size() != after.size())
        return std::nullopt;
    const QImage a = before.convertToFormat(QImage::Format_ARGB32);
    const QImage b = after.convertToFormat(QImage::Format_ARGB32);
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const double one = relativeLuminance(a.pixel(x, y));
            const double other = relativeLuminance(b.pixel(x, y));
            if ((std::max(one, other) + 0.05) / (std::min(one, other) + 0.05) >= 3.0)
                ++changed;
        }
    }
    return changed;
}
