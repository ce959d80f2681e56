/*
 * Turns this application's key presses and releases into LocalKeyEvent reports for a handler.
 * start installs the monitor as an application-wide event filter, each event is translated with
 * the hold key's last known state, and that state is carried on to the next event. stop removes
 * the filter and also runs on destruction; while running, the handler's answer decides whether an
 * event is swallowed.
 */
#include "LocalKeyMonitor.h"

#include "ShortcutSymbols.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace {

std::optional<ShortcutModifier> modifierOfKey(int key)
{
    // Both Alt keys count as Option, and Meta or either Super key counts as Command; any other key
    // is no modifier.
    switch (key) {
    case Qt::Key_Control:
        return ShortcutModifier::Control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return ShortcutModifier::Option;
    case Qt::Key_Shift:
        return ShortcutModifier::Shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return ShortcutModifier::Command;
    default:
        return std::nullopt;
    }
}

} // namespace

LocalKeyMonitor::LocalKeyMonitor(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_holdKeysym(ShortcutSymbols::RightControlKeysym)
{
}

LocalKeyMonitor::~LocalKeyMonitor() { stop(); }

void LocalKeyMonitor::start()
{
    // Without an application instance start does nothing and the monitor stays stopped.
    if (m_running || !QCoreApplication::instance())
        return;
    m_running = true;
    // The hold key is taken as up at each start, since its releases were not watched while
    // stopped.
    m_holdKeyDown = false;
    QCoreApplication::instance()->installEventFilter(this);
}

void LocalKeyMonitor::stop()
{
    if (!m_running)
        return;
    m_running = false;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

ShortcutModifiers LocalKeyMonitor::modifiersOf(Qt::KeyboardModifiers modifiers)
{
    ShortcutModifiers result;
    if (modifiers & Qt::ControlModifier)
        result |= ShortcutModifier::Control;
    if (modifiers & Qt::AltModifier)
        result |= ShortcutModifier::Option;
    if (modifiers & Qt::ShiftModifier)
        result |= ShortcutModifier::Shift;
    if (modifiers & Qt::MetaModifier)
        result |= ShortcutModifier::Command;
    return result;
}

LocalKeyEvent LocalKeyMonitor::translate(const QKeyEvent& event, quint32 holdKeysym, bool holdKeyWasDown)
{
    const bool down = event.type() == QEvent::KeyPress;
    LocalKeyEvent report;
    report.key = event.key();
    report.isAutoRepeat = event.isAutoRepeat();
    report.modifiers = modifiersOf(event.modifiers());
    // A keysym of 0 matches no event, so then no hold key is recognised at all.
    report.isHoldKey = holdKeysym != 0 && event.nativeVirtualKey() == holdKeysym;
    report.holdKeyDown = report.isHoldKey ? down : holdKeyWasDown;
    // X reports the modifiers held before the event: a modifier's own press or release is added
    // here, so the report says what is held after it.
    const std::optional<ShortcutModifier> own = modifierOfKey(event.key());
    if (own)
        report.modifiers.setFlag(*own, down);
    if (own || report.isHoldKey)
        report.type = LocalKeyEvent::Type::ModifiersChanged;
    else
        report.type = down ? LocalKeyEvent::Type::KeyDown : LocalKeyEvent::Type::KeyUp;
    return report;
}

bool LocalKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // A key event reaches its window first and is then passed on to widgets (and their parents):
    // only the window's delivery is looked at, so each event is reported once.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType())
        return false;
    const LocalKeyEvent report = translate(*static_cast<QKeyEvent*>(event), m_holdKeysym, m_holdKeyDown);
    // Storing the report's state keeps holdKeyDown right for the next event that is not the hold
    // key, which only copies it.
    m_holdKeyDown = report.holdKeyDown;
    // With no handler the event is never swallowed.
    return m_handler && m_handler(report);
}
