#pragma once

#include <QAbstractEventDispatcher>
#include <QTest>

#include <atomic>
#include <limits>
#include <vector>

// A virtual clock for the main thread's timers (QTimer, QTimer::singleShot, QObject::startTimer): it moves
// only when the test says so, so logic full of multi-second deadlines plays out deterministically and at
// once. Install it before the application object exists (QUILLO_VIRTUAL_TIME_MAIN does).
//
// Timers fire in due order, ties in registration order, each when the clock reads its due time exactly
// (the timer type's coarseness is ignored); a repeating timer re-arms from its due time. A repeating
// zero-interval timer fires once per settle, as once per pass of a real event loop.
// processEvents() (QTest::qWait, QEventLoop) delivers what is due now and returns; it never moves the clock,
// so code waiting that way terminates and time still moves only by the test's hand. Socket notifiers are
// accepted and never fire; other threads keep their own real dispatchers.
class VirtualTime final : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    static void install();
    // Virtual milliseconds since install().
    static qint64 now();
    // Delivers posted events (deferred deletes too), queued window-system events and every timer due now,
    // until nothing more is due now. Never moves the clock.
    static void settle();
    // Settles, then moves the clock to the earliest timer due later, if at most `limitMs` ahead, and fires
    // what is due then; false (the clock unmoved) when no timer is due within the limit.
    static bool advanceToNext(qint64 limitMs = std::numeric_limits<qint64>::max());
    // Fires every timer due up to now + ms, each with the clock at its due time and settling after each;
    // ends at now + ms.
    static void advanceBy(qint64 ms);
    static int pendingTimers();

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override { m_posted = true; }
    void interrupt() override {}

private:
    struct Timer {
        int id;
        qint64 interval;
        qint64 due;
        quint64 serial; // registration order; also tells a recycled id apart
        QObject* object;
        Qt::TimerType type;
        bool firing = false;
        quint64 lastPass = 0;
    };

    VirtualTime() = default;
    ~VirtualTime() override;
    static VirtualTime& instance();
    bool drain(QEventLoop::ProcessEventsFlags flags, bool deferredDeletes);
    bool fireNextDue(quint64 pass);
    const Timer* nextLater() const;

    std::vector<Timer> m_timers;
    qint64 m_now = 0;
    quint64 m_serial = 0;
    quint64 m_pass = 0;
    // Set by posts, from any thread; starts set for whatever was posted before install.
    std::atomic<bool> m_posted = true;
};

// QTEST_MAIN with the virtual clock installed before the application object.
#define QUILLO_VIRTUAL_TIME_MAIN(TestObject) QTEST_MAIN_WRAPPER(TestObject, VirtualTime::install(); QTEST_MAIN_SETUP())
