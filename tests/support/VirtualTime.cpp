#include "VirtualTime.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>

namespace {
VirtualTime* s_instance = nullptr;
}

void VirtualTime::install()
{
    Q_ASSERT_X(!QCoreApplication::instance(), "VirtualTime::install", "install before the application object");
    Q_ASSERT(!s_instance);
    s_instance = new VirtualTime;
    QCoreApplication::setEventDispatcher(s_instance);
}

VirtualTime::~VirtualTime()
{
    if (s_instance == this)
        s_instance = nullptr;
}

VirtualTime& VirtualTime::instance()
{
    Q_ASSERT_X(s_instance, "VirtualTime", "VirtualTime::install() was not called");
    return *s_instance;
}

qint64 VirtualTime::now() { return instance().m_now; }

int VirtualTime::pendingTimers() { return int(instance().m_timers.size()); }

void VirtualTime::settle() { instance().drain(QEventLoop::AllEvents, true); }

bool VirtualTime::advanceToNext(qint64 limitMs)
{
    VirtualTime& self = instance();
    self.drain(QEventLoop::AllEvents, true);
    const Timer* next = self.nextLater();
    if (!next || next->due - self.m_now > limitMs)
        return false;
    self.m_now = next->due;
    self.drain(QEventLoop::AllEvents, true);
    return true;
}

void VirtualTime::advanceBy(qint64 ms)
{
    Q_ASSERT(ms >= 0);
    VirtualTime& self = instance();
    const qint64 end = self.m_now + ms;
    self.drain(QEventLoop::AllEvents, true);
    // Whatever is due now has fired: the next step is always to a later time.
    while (const Timer* next = self.nextLater()) {
        if (next->due > end)
            break;
        self.m_now = next->due;
        self.drain(QEventLoop::AllEvents, true);
    }
    self.m_now = end;
    self.drain(QEventLoop::AllEvents, true);
}

bool VirtualTime::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    emit awake();
    // Deferred deletes keep Qt's loop-level rules here: this may run inside a handler of the deleted object.
    return drain(flags, false);
}

bool VirtualTime::drain(QEventLoop::ProcessEventsFlags, bool deferredDeletes)
{
    const quint64 pass = ++m_pass;
    bool any = false;
    for (;;) {
        const bool posted = m_posted.exchange(false);
        if (posted) {
            QCoreApplication::sendPostedEvents();
            if (deferredDeletes)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Window-system events (input, exposure) are not delivered: the tests under virtual time
        // drive logic, not windows, and that delivery is private to Qt.
        const bool windowEvents = false;
        const bool fired = fireNextDue(pass);
        if (!posted && !windowEvents && !fired)
            return any;
        any = true;
    }
}

bool VirtualTime::fireNextDue(quint64 pass)
{
    const auto earlier = [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.serial < b.serial;
    };
    Timer* next = nullptr;
    for (Timer& timer : m_timers) {
        // A timer whose handler is still running (and has spun the loop) does not fire again inside it.
        const bool due = timer.due <= m_now && !timer.firing && !(timer.interval == 0 && timer.lastPass == pass);
        if (due && (!next || earlier(timer, *next)))
            next = &timer;
    }
    if (!next)
        return false;
    // Re-armed before delivery, so a handler that stops or restarts the timer has the last word.
    next->due += next->interval;
    next->firing = true;
    next->lastPass = pass;
    const quint64 serial = next->serial;
    QTimerEvent event(next->id);
    QCoreApplication::sendEvent(next->object, &event);
    // The handler may have added or removed timers: look it up again.
    const auto fired = std::find_if(m_timers.begin(), m_timers.end(),
        [&](const Timer& t) { return t.serial == serial; });
    if (fired != m_timers.end())
        fired->firing = false;
    return true;
}

const VirtualTime::Timer* VirtualTime::nextLater() const
{
    const Timer* next = nullptr;
    for (const Timer& timer : m_timers) {
        if (timer.due > m_now && !timer.firing && (!next || timer.due < next->due))
            next = &timer;
    }
    return next;
}

void VirtualTime::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_timers.push_back({timerId, interval, m_now + interval, ++m_serial, object, timerType});
}

bool VirtualTime::unregisterTimer(int timerId)
{
    return std::erase_if(m_timers, [&](const Timer& t) { return t.id == timerId; }) > 0;
}

bool VirtualTime::unregisterTimers(QObject* object)
{
    return std::erase_if(m_timers, [&](const Timer& t) { return t.object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> VirtualTime::registeredTimers(QObject* object) const
{
    QList<TimerInfo> timers;
    for (const Timer& timer : m_timers) {
        if (timer.object == object)
            timers.append(TimerInfo(timer.id, int(timer.interval), timer.type));
    }
    return timers;
}

int VirtualTime::remainingTime(int timerId)
{
    const auto timer = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.id == timerId; });
    return timer == m_timers.end() ? -1 : int(std::max<qint64>(0, timer->due - m_now));
}
