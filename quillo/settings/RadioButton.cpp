#include "RadioButton.h"

#include "ViewKit.h"

#include <QPainter>

namespace {
constexpr int kRing = 16;
constexpr int kDot = 10;
constexpr int kGap = 8;
constexpr int kMargin = 3; // room for the focus ring
} // namespace

RadioButton::RadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

QSize RadioButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QRect textSize = metrics.boundingRect(QRect(), Qt::TextShowMnemonic, text());
    return {2 * kMargin + kRing + kGap + textSize.width() + 2, 2 * kMargin + std::max(kRing, metrics.height())};
}

void RadioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x34, 0xC7, 0x59);
    const QRectF ring(kMargin + 0.5, (height() - kRing) / 2.0 + 0.5, kRing - 1, kRing - 1);
    painter.setPen(QPen(isChecked() ? green : QColor(Qt::gray), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(green);
        painter.drawEllipse(ring.center(), kDot / 2.0, kDot / 2.0);
    }

    QColor textColor = palette().color(QPalette::WindowText);
    if (!isChecked())
        textColor = palette().color(QPalette::PlaceholderText);
    painter.setPen(textColor);
    const QRect textRect(kMargin + kRing + kGap, 0, width() - kMargin - kRing - kGap, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());

    if (hasFocus())
        ViewKit::paintFocusRing(painter, QRectF(rect()), 4, palette().color(QPalette::Highlight));
}
