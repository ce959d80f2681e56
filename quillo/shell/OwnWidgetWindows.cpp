/*
 * Answers questions about a native window id by finding the top-level widget of this application
 * with that id. It keeps per-window facts (a name, the window a panel opened over) as dynamic Qt
 * properties on the widget. Each query searches topLevelWidgets in turn, and an id that is not
 * ours gives false, 0 or an empty string.
 */
#include "OwnWidgetWindows.h"

#include <QApplication>
#include <QWidget>

namespace {
constexpr char kNameProperty[] = "quilloOwnWindowName";
constexpr char kOpenedOverProperty[] = "quilloOpenedOver";

const QWidget* ownWindow(quint64 window)
{
    // Zero stands for no window and never matches.
    if (!window)
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* own : windows) {
        // A widget without a native window yet has id zero, so it can never match here.
        if (quint64(own->internalWinId()) == window)
            return own;
    }
    return nullptr;
}
} // namespace

bool OwnWidgetWindows::takesNoText(quint64 window) const
{
    const QWidget* own = ownWindow(window);
    if (!own)
        return false;
    // A hidden window keeps its focus widget, but nothing typed reaches it any more.
    if (!own->isVisible())
        return true;
    const QWidget* keyboard = own->focusWidget();
    // Qt marks every control that takes typed text (and no read-only one) for input methods.
    return !keyboard || !(keyboard->testAttribute(Qt::WA_InputMethodEnabled) || keyboard->inherits("QWindowContainer"));
}

bool OwnWidgetWindows::isOwn(quint64 window) const { return ownWindow(window) != nullptr; }

bool OwnWidgetWindows::isClosed(quint64 window) const
{
    const QWidget* own = ownWindow(window);
    // A window that is not ours is never reported closed.
    return own && !own->isVisible();
}

quint64 OwnWidgetWindows::openedOver(quint64 window) const
{
    const QWidget* own = ownWindow(window);
    // A window never given this property reads as 0, the same as one that is not ours.
    return own ? own->property(kOpenedOverProperty).toULongLong() : 0;
}

void OwnWidgetWindows::setOpenedOver(QWidget* window, quint64 over) { window->setProperty(kOpenedOverProperty, over); }

void OwnWidgetWindows::setName(QWidget* window, const QString& name) { window->setProperty(kNameProperty, name); }

QString OwnWidgetWindows::nameOf(quint64 window)
{
    const QWidget* own = ownWindow(window);
    return own ? own->property(kNameProperty).toString() : QString();
}
