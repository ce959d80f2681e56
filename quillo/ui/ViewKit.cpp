/*
 * Implements the shared style helpers: fonts derived from the application font, a tolerant hex
 * colour parser, the fixed colours of the dark surfaces, two painted decorations, and swapping a
 * host's single content widget. Both painters save and restore the QPainter, so the caller's pen,
 * brush and hints survive.
 */
#include "ViewKit.h"

#include <QPainter>
#include <QPen>

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QWidget>

namespace ViewKit {

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont fontSuperTitle() { return systemFont(36, QFont::Bold); }
QFont fontTitle() { return systemFont(24, QFont::DemiBold); }
QFont fontBodyLarge() { return systemFont(18, QFont::Medium); }
QFont fontBodySmall() { return systemFont(13, QFont::Medium); }

QColor colorFromHex(const QString& hex)
{
    qsizetype begin = 0;
    qsizetype end = hex.size();
    // For example, "#ff8800;" trims to "ff8800", six digits, giving red 255, green 136, blue 0 and
    // alpha 255.
    while (begin < end && !hex.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !hex.at(end - 1).isLetterOrNumber())
        --end;
    const QString trimmed = hex.mid(begin, end - begin);

    // Like a hexadecimal scanner: optional prefix, then the longest run of digits; 0 without one.
    auto digit = [](QChar c) {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return int(u - '0');
        // Setting bit 0x20 folds ASCII upper-case letters to lower case, so A–F and a–f both
        // match.
        if ((u | 0x20) >= 'a' && (u | 0x20) <= 'f')
            return int((u | 0x20) - 'a' + 10);
        return -1;
    };
    qsizetype i = 0;
    // The prefix is skipped only when a digit follows, so a bare "0x" reads as the digit 0
    // followed by a stop.
    if (trimmed.size() > 2 && trimmed.at(0) == QLatin1Char('0') && (trimmed.at(1).unicode() | 0x20) == 'x'
        && digit(trimmed.at(2)) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < trimmed.size() && digit(trimmed.at(i)) >= 0; ++i)
        value = value > (~quint64(0) >> 4) ? ~quint64(0) : (value << 4) | quint64(digit(trimmed.at(i)));

    int a, r, g, b;
    switch (trimmed.size()) {
    case 3:
        // Multiplying a nibble by 17 repeats it: 0xA × 17 = 170 = 0xAA.
        a = 255, r = int(value >> 8) * 17, g = int((value >> 4) & 0xF) * 17, b = int(value & 0xF) * 17;
        break;
    case 6:
        a = 255, r = int(value >> 16), g = int((value >> 8) & 0xFF), b = int(value & 0xFF);
        break;
    case 8:
        a = int(value >> 24), r = int((value >> 16) & 0xFF), g = int((value >> 8) & 0xFF), b = int(value & 0xFF);
        break;
    default:
        a = 1, r = 1, g = 1, b = 0;
        break;
    }
    // A three-digit value can exceed 0xFFF only through overflow; keep components in range.
    return QColor(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255), qBound(0, a, 255));
}

QColor panelFill() { return QColor(28, 28, 32, 240); }
QColor hudFill() { return QColor(22, 22, 26, 242); }
QColor footerFill() { return QColor(255, 255, 255, 10); }
QColor accentBlue() { return QColor(10, 132, 255); }
QColor accentGreen() { return QColor(50, 215, 75); }

QColor focusRingColor() { return QColor(11, 61, 145); }

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path: width 2 at inset 1 covers 0–2 px and at inset 3 covers 2–4
    // px, so the bands touch without overlapping; the corner radii shrink with the inset and stop
    // at 0.
    const auto band = [&](const QColor& color, qreal inset) {
        painter.setPen(QPen(color, 2.0));
        const qreal corner = qMax<qreal>(0, radius - inset);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), corner, corner);
    };
    band(focusRingColor(), 1);
    band(Qt::white, 3);
    painter.restore();
}

void paintFadingRim(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Ending the gradient at bottom() + 1 spans the whole last pixel row; its top alpha is
    // qRound(15.3) = 15.
    QLinearGradient fade(0, rect.top(), 0, rect.bottom() + 1);
    fade.setColorAt(0.0, QColor(255, 255, 255, qRound(255 * 0.2 * 0.3)));
    fade.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setPen(QPen(QBrush(fade), 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const qreal radius = windowCornerRadius - 2;
    painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void replaceContent(QWidget* host, QWidget*& current, QWidget* content)
{
    // Passing the widget already shown must not remove and delete it.
    if (current == content)
        return;
    if (current) {
        host->layout()->removeWidget(current);
        // Deletion waits for the event loop, so a call made from within the old content's own
        // handler does not destroy it underneath that handler.
        current->deleteLater();
    }
    current = content;
    if (content)
        host->layout()->addWidget(content);
}

} // namespace ViewKit
