#include "OwnWidgetWindows.h"

#include <QApplication>
#include <QWidget>

bool OwnWidgetWindows::takesNoText(quint64 window) const
{
    if (!window)
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* own : windows) {
        if (quint64(own->internalWinId()) != window)
            continue;
        const QWidget* keyboard = own->focusWidget();
        // Qt marks every control that takes typed text (and no read-only one) for input methods.
        return !keyboard
            || !(keyboard->testAttribute(Qt::WA_InputMethodEnabled) || keyboard->inherits("QWindowContainer"));
    }
    return false;
}
