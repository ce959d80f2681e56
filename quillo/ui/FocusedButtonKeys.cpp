#include "FocusedButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

FocusedButtonKeys::FocusedButtonKeys(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this); // and out of the application's list when deleted
}

bool FocusedButtonKeys::isPress(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && !(event.modifiers() & ~Qt::KeypadModifier);
}

bool FocusedButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Only where the key enters: the event travels on to the parents after the focused widget.
    if (!button || button != QApplication::focusWidget() || !button->isEnabled() || !isPress(*key))
        return false;
    // Claimed before any shortcut of the window (a default button's Return) can take it.
    key->accept();
    if (type == QEvent::KeyPress && !key->isAutoRepeat())
        button->animateClick();
    return true;
}
