#include "ReminderPopover.h"

#include "OwnWidgetWindows.h"
#include "PopoverPlacement.h"
#include "ReminderView.h"
#include "WindowSystem.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr QSize kContentSize(300, 300);
}

ReminderPopover::ReminderPopover(ReminderView* view, WindowSystem* windows, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_view(view)
    , m_windows(windows)
{
    setObjectName(QStringLiteral("reminderPopover"));
    setAccessibleName(tr("Quillo reminder"));
    OwnWidgetWindows::setName(this, tr("reminder"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Mapped without the focus: the user goes on typing where they were.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setMinimumSize(kContentSize);
}

ReminderPopover::~ReminderPopover() = default;

void ReminderPopover::showAt(const QRect& icon)
{
    m_icon = icon;
    if (isVisible())
        place();
    show();
    raise();
}

void ReminderPopover::place()
{
    // At least 300 × 300; wider and taller when the content needs it (a long voice shortcut),
    // within the screen of the icon.
    QSize size = kContentSize.expandedTo(sizeHint());
    if (const QScreen* screen = QGuiApplication::screenAt(m_icon.center()))
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
    move(PopoverPlacement::position(m_icon, size, PopoverPlacement::desktopScreens()));
}

void ReminderPopover::showEvent(QShowEvent* event)
{
    // The view has read the voice shortcut now (its own show came first), before the window maps.
    place();
    // Not even a window that closes hands it the keyboard: the user's window gets it back.
    if (m_windows)
        m_windows->setTakesFocus(quint64(winId()), false);
    QWidget::showEvent(event);
    // Presses in our own windows reach us here; those in other applications through the window system.
    qApp->installEventFilter(this);
    if (m_windows && !m_pressWatch)
        m_pressWatch = m_windows->watchPointerPresses([self = QPointer<ReminderPopover>(this)] {
            if (self)
                self->pointerPressed();
        });
}

void ReminderPopover::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    // Later: a press the watch is reporting right now may be what hides the reminder.
    if (m_pressWatch)
        m_pressWatch.release()->deleteLater();
    QWidget::hideEvent(event);
}

bool ReminderPopover::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != this)
            QTimer::singleShot(0, this, &QWidget::close);
        else if (!isActiveWindow())
            takeKeyboard();
    }
    return QWidget::eventFilter(watched, event);
}

void ReminderPopover::takeKeyboard()
{
    if (m_windows)
        m_windows->setTakesFocus(quint64(winId()), true);
    activateWindow();
}

void ReminderPopover::pointerPressed()
{
    // The press may be ours (on the reminder itself): only one outside closes it.
    if (isVisible() && !frameGeometry().contains(QCursor::pos()))
        close();
}

void ReminderPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
