/*
 * Builds the practice pages' shared widgets and defines two painted widgets. label and noticeLine
 * set their text colour through the palette's WindowText role. fillKeycaps rebuilds a row of
 * keycaps only when what it would show has changed, keeping a key of the last content as a
 * property on the layout itself. TaskMark repaints and renames itself for screen readers when its
 * state flips, and PracticeBoxFrame paints a rounded border around the one widget it holds.
 */
#include "PracticeWidgets.h"

#include "Announcement.h"
#include "KeyboardButton.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace PracticeWidgets {

QColor accent() { return QColor(125, 194, 112); }

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

void fillKeycaps(QHBoxLayout* row, const QStringList& labels, qreal size, bool recording, bool plusSigns)
{
    // Rebuilt only when something shown changes: a page updates often.
    const QString shown = labels.join(QChar(0x1f)) + QStringLiteral("|%1|%2").arg(size).arg(recording);
    // The count check makes a row that was emptied elsewhere rebuild even when its stored key
    // still matches.
    if (row->property("quilloKeycaps").toString() == shown && row->count() > 0)
        return;
    row->setProperty("quilloKeycaps", shown);
    // Old widgets are deleted later, once control is back in the event loop, while their layout
    // items are deleted at once.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Stretches on both ends centre the keycaps in the row.
    row->addStretch();
    for (int i = 0; i < labels.size(); ++i) {
        auto* key = new KeyboardButton(size, size, true, labels[i], recording);
        key->setAccessibleName(labels[i]);
        row->addWidget(key);
        // A "+" goes only between keycaps: three labels give two plus signs.
        if (plusSigns && i + 1 < labels.size()) {
            QLabel* plus = label(QStringLiteral("+"), ViewKit::systemFont(10, QFont::Medium),
                QColor(255, 255, 255, 153), nullptr);
            plus->setContentsMargins(4, 0, 4, 0);
            plus->setAccessibleName(QStringLiteral("plus"));
            row->addWidget(plus);
        }
    }
    row->addStretch();
}

NoticeLabel* noticeLine(QWidget* parent)
{
    auto* notice = new NoticeLabel(QString(), parent);
    notice->setFont(ViewKit::systemFont(14));
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    QPalette palette = notice->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 190, 120));
    notice->setPalette(palette);
    notice->hide();
    return notice;
}

void showNotice(NoticeLabel* notice, const QString& message)
{
    // An empty message is passed on as an empty string, so the added sentence never appears on its
    // own.
    notice->setMessage(
        message.isEmpty() ? QString() : message + QStringLiteral(" You can try again, or skip this for now."));
}

} // namespace PracticeWidgets

TaskMark::TaskMark(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint()); // a squeezed page must not flatten the ring
    setAccessibleName(QStringLiteral("To do"));
}

void TaskMark::setDone(bool done)
{
    if (m_done == done)
        return;
    m_done = done;
    setAccessibleName(done ? QStringLiteral("Done") : QStringLiteral("To do"));
    update();
}

void TaskMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2 px inset keeps the 2 px ring inside the widget; at the fixed 26×26 size the area is
    // 22×22 at (2, 2).
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (!m_done) {
        painter.setPen(QPen(QColor(255, 255, 255, 77), 2));
        painter.drawEllipse(area);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(PracticeWidgets::accent());
    painter.drawEllipse(area);
    QPainterPath tick;
    // The tick's points are fractions of the area: in a 22×22 area at (2, 2) it runs from (8.16,
    // 13.44) down to (11.68, 16.96) and up to (18.28, 9.48).
    tick.moveTo(area.left() + area.width() * 0.28, area.top() + area.height() * 0.52);
    tick.lineTo(area.left() + area.width() * 0.44, area.top() + area.height() * 0.68);
    tick.lineTo(area.left() + area.width() * 0.74, area.top() + area.height() * 0.34);
    painter.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

PracticeBoxFrame::PracticeBoxFrame(QWidget* content, QWidget* parent)
    : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    // The 1 px margins keep the content inside the 1 px border that paintEvent draws.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
}

void PracticeBoxFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 255, 255, 13));
    painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
    // The half-pixel inset puts the whole 1 px stroke inside the widget's rectangle.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
