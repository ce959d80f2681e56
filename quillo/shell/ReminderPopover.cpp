#include "ReminderPopover.h"

#include "PopoverPlacement.h"
#include "ReminderView.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace {
constexpr QSize kContentSize(300, 300);
}

ReminderPopover::ReminderPopover(ReminderView* view, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_view(view)
{
    setObjectName(QStringLiteral("reminderPopover"));
    setAccessibleName(tr("Quillo reminder"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // 300 wide; as tall as the content needs, never less than 300.
    setFixedWidth(kContentSize.width());
    resize(kContentSize.width(), qMax(kContentSize.height(), sizeHint().height()));
}

void ReminderPopover::showAt(const QRect& icon)
{
    move(PopoverPlacement::position(icon, size(), PopoverPlacement::desktopScreens()));
    show();
    // Keys go to the popover (Escape), not to a window behind it.
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

void ReminderPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
