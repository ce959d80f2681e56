/*
 * Table-driven tests of the virtual clock. Each case arms timers under a scope object, drives the
 * clock with advanceBy, settle or advanceToNext, and logs each event with the clock's offset from
 * the case's start. timers() runs one case and compares its log. It then drains every remaining
 * timer and checks that none stays pending and that nothing more was logged. The table is built
 * once, in a function-local static, and rows refer to it by index.
 */
#include "VirtualTime.h"

#include <QTimer>

#include <functional>

// The virtual clock of tests/support, against which the timer-driven tests run.
class TestVirtualTime : public QObject {
    Q_OBJECT
private slots:
    void timers_data();
    void timers();
};

namespace {

struct Case {
    const char* name;
    // Arms the timers (children of `scope` unless they run to completion), then drives the clock.
    std::function<void(QObject* scope, const std::function<void(const QString&)>& log)> run;
    QStringList expected; // each entry "what@ms", ms on the clock since the case began
};

// A raw QObject timer that kills itself on its first event, so it fires once, including at 0 ms.
// onTimer must be set before the timer is due, because calling an empty std::function throws.
class TimerCounter : public QObject {
public:
    using QObject::QObject;
    std::function<void()> onTimer;

protected:
    void timerEvent(QTimerEvent* event) override
    {
        // Killing the timer before the handler runs keeps a 0 ms timer from being delivered again
        // on a later settle.
        killTimer(event->timerId());
        onTimer();
    }
};

const QList<Case>& cases()
{
    static const QList<Case> table =
        {
            {"single shot fires at its due time, not before",
                [](QObject*, const auto& log) {
        // This timer has no context, so it does not go with scope; it must fire within the case.
        QTimer::singleShot(5000, [=] { log("a"); });
        // 4999 ms stops one short of the due time, so "checked" is logged at 4999 before "a"
        // fires.
        VirtualTime::advanceBy(4999);
        log("checked");
        VirtualTime::advanceBy(1);
             },
                {"checked@4999", "a@5000"}},
            {"due order, ties in registration order, the clock at each due time",
                [](QObject* scope, const auto& log) {
        QTimer::singleShot(300, scope, [=] { log("c"); });
        QTimer::singleShot(100, scope, [=] { log("a"); });
        auto* counter = new TimerCounter(scope);
        counter->onTimer = [=] { log("b1"); };
        // The counter is registered before b2 at the same 200 ms, so b1 is logged first.
        counter->startTimer(200);
        QTimer::singleShot(200, scope, [=] { log("b2"); });
        VirtualTime::advanceBy(1000);
             },
                {"a@100", "b1@200", "b2@200", "c@300"}},
                             {"a repeating timer re-arms from its due time",
                                 [](QObject* scope, const auto& log) {
        auto* timer = new QTimer(scope);
        QObject::connect(timer, &QTimer::timeout, [=] { log("r"); });
        timer->start(1000);
        VirtualTime::advanceBy(3000);
        // After firing at 1000, 2000 and 3000 the timer is due again at 4000, so 1000 ms remain.
        log(QStringLiteral("remaining %1").arg(timer->remainingTime()));
                              },
                                 {"r@1000", "r@2000", "r@3000", "remaining 1000@3000"}},
        {"a timer stopped in another's handler at the same time never fires",
            [](QObject* scope, const auto& log) {
        auto* victim = new QTimer(scope);
        // Both timers are due at 1000, and this one was registered first, so it stops the victim
        // before the victim's turn.
        QTimer::singleShot(1000, scope, [=] {
            log("stop");
            victim->stop();
        });
        QObject::connect(victim, &QTimer::timeout, [=] { log("victim"); });
        victim->start(1000);
        VirtualTime::advanceBy(5000);
         },
            {"stop@1000"}},
        {"settle delivers deferred deletes and zero timers without advancing",
            [](QObject* scope, const auto& log) {
        // It has no parent; only the deferred delete delivered by settle destroys it.
        auto* doomed = new QObject;
        QObject::connect(doomed, &QObject::destroyed, [=] { log("deleted"); });
        doomed->deleteLater();
        QTimer::singleShot(0, [=] { log("zero"); });
        QTimer::singleShot(0, scope, [=] { log("zero in context"); });
        auto* counter = new TimerCounter(scope);
        counter->onTimer = [=] { log("started"); };
        counter->startTimer(0);
        // This timer stays pending because settle does not move the clock. The drain in timers()
        // fires it after scope is gone, so nothing is logged.
        QTimer::singleShot(1, scope, [=] { log("later"); });
        VirtualTime::settle();
         },
            {"zero@0", "zero in context@0", "deleted@0", "started@0"}},
        {"a repeating zero timer fires once per settle",
            [](QObject* scope, const auto& log) {
        auto* timer = new QTimer(scope);
        QObject::connect(timer, &QTimer::timeout, [=] { log("z"); });
        timer->start(0);
        VirtualTime::settle();
        VirtualTime::settle();
         },
            {"z@0", "z@0"}},
        {"advanceToNext steps from timer to timer within its limit",
            [](QObject* scope, const auto& log) {
        QTimer::singleShot(700, scope, [=] { log("b"); });
        QTimer::singleShot(300, scope, [=] { log("a"); });
        // A limit of 299 falls short of the 300 ms timer, so the call returns false and the clock
        // stays at 0.
        log(VirtualTime::advanceToNext(299) ? "stepped" : "beyond limit");
        while (VirtualTime::advanceToNext())
            log("stepped");
         },
            {"beyond limit@0", "a@300", "stepped@300", "b@700", "stepped@700"}},
        {"waiting in the event loop returns without moving the clock",
            [](QObject* scope, const auto& log) {
        QTimer::singleShot(5000, scope, [=] { log("a"); });
        // With only a 5000 ms timer pending, the wait returns at once with the clock unchanged.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        log("returned");
         },
            {"returned@0"}},
        };
    return table;
}

}

void TestVirtualTime::timers_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << i;
}

void TestVirtualTime::timers()
{
    QFETCH(int, index);
    const Case& c = cases()[index];
    // The clock carries over from earlier rows, so logged times are taken relative to this start.
    const qint64 start = VirtualTime::now();
    QStringList logged;
    {
        // Destroying scope at the end of the block deletes its timers before the drain.
        QObject scope;
        c.run(&scope,
            [&](const QString& what) { logged << QStringLiteral("%1@%2").arg(what).arg(VirtualTime::now() - start); });
    }
    QCOMPARE(logged, c.expected);
    // A single shot whose context is gone stays registered until its time, then fires nothing.
    while (VirtualTime::advanceToNext()) {
    }
    QCOMPARE(VirtualTime::pendingTimers(), 0);
    QCOMPARE(logged, c.expected);
}

QUILLO_VIRTUAL_TIME_MAIN(TestVirtualTime)
#include "tst_virtualtime.moc"
