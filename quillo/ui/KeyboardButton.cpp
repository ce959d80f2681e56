/*
 * Draws a keycap from a width, height and square flag fixed at construction. geometry() derives
 * the key's width, label size and raised look, and sizeHint, labelFont and paintEvent each
 * recompute it from the stored values.
 */
#include "KeyboardButton.h"

#include "ViewKit.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

KeyboardButton::Geometry KeyboardButton::geometry(qreal width, qreal height, bool square)
{
    const qreal keyWidth = square ? width : 1.5 * width;
    // For width 40 and height 30, not square: keyWidth is 60 and the label is min(24, 30 − 4) =
    // 24, never below 1.
    const qreal labelSize = qMax<qreal>(1.0, qMin(0.8 * height, keyWidth / 2 - width / 10));
    return Geometry{keyWidth, labelSize, height > 40};
}

KeyboardButton::KeyboardButton(qreal width, qreal height, bool square, const QString& iconName, bool recording,
    QWidget* parent)
    : QWidget(parent)
    , m_width(width)
    , m_height(height)
    , m_square(square)
    , m_iconName(iconName)
    , m_recording(recording)
{
    // The fixed size comes from sizeHint, so the keycap always takes exactly the room its geometry
    // gives.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(iconName); // the key it shows
}

QSize KeyboardButton::sizeHint() const
{
    return QSize(qCeil(geometry(m_width, m_height, m_square).keyWidth), qCeil(m_height));
}

QFont KeyboardButton::labelFont() const
{
    const Geometry g = geometry(m_width, m_height, m_square);
    QFont font = ViewKit::systemFont(qMax(1, qRound(g.labelSize)));
    // Leave the face's rounded corners clear on both sides.
    const qreal room = g.keyWidth - 12;
    const int advance = QFontMetrics(font).horizontalAdvance(m_iconName);
    if (advance <= room || room <= 0)
        return font;
    // Glyph widths do not scale exactly with the size: step down from the estimate until it fits.
    int size = qMax(1, int(font.pixelSize() * room / advance));
    for (font.setPixelSize(size); size > 1 && QFontMetrics(font).horizontalAdvance(m_iconName) > room;)
        font.setPixelSize(--size);
    return font;
}

void KeyboardButton::paintEvent(QPaintEvent*)
{
    const Geometry g = geometry(m_width, m_height, m_square);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF key(0, 0, g.keyWidth, m_height);

    // The body, clipping the face: its top 4 px are cut off when raised, showing the side below.
    QPainterPath body;
    body.addRoundedRect(key, 8, 8);
    painter.setClipPath(body);
    // Filling the whole clipped key first leaves the body colour visible only in the strip that
    // the raised face does not cover.
    painter.fillRect(key, m_recording ? QColor(255, 255, 255, 13) : QColor(255, 255, 255, 204));

    const QRectF face = key.translated(0, g.raised ? -4 : 0);
    QPainterPath facePath;
    facePath.addRoundedRect(face, 6, 6);
    painter.fillPath(facePath, m_recording ? QColor(255, 255, 255, 13) : QColor(255, 255, 255));

    painter.setFont(labelFont());
    painter.setPen(m_recording ? QColor(Qt::white) : QColor(0, 0, 0, 179));
    // The label drops 3 px from the raised face, so it ends 1 px above the key's own centre line.
    const QRectF label = face.translated(0, g.raised ? 3 : 0);
    painter.drawText(label, (m_square ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter, m_iconName);
}
