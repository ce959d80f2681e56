// libatspi is not thread-safe: every call of it and every handler it runs belongs to the worker
// thread. Its D-Bus connections must therefore never be polled by the GLib default context, which
// the GUI thread's event loop iterates: neither the accessibility bus nor the bus of its own that a
// GTK application offers (opened by libatspi in the middle of a later call). Against the private
// desktop's real accessibility bus and Debian's mousepad. Run inside tests/e2e/session.sh.
#include "AtspiWorker.h"
#include "LogCapture.h"
#include "TestFiles.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#undef signals // GLib uses the name
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The descriptors that the default context polls: the GUI thread watches exactly these.
QSet<int> polledByDefaultContext()
{
    GMainContext* context = g_main_context_default();
    QSet<int> fds;
    if (!g_main_context_acquire(context))
        return {-1};
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    gint timeout = 0;
    std::vector<GPollFD> polled(512);
    const gint count = qMin(g_main_context_query(context, G_MAXINT, &timeout, polled.data(), gint(polled.size())),
        gint(polled.size()));
    for (gint i = 0; i < count; ++i)
        fds << polled[size_t(i)].fd;
    g_main_context_check(context, G_MAXINT, polled.data(), count);
    g_main_context_release(context);
    return fds;
}

struct Connections {
    std::mutex lock;
    bool busAvailable = false;
    int accessibilityBus = -1;
    int applicationBus = -1; // the application's own bus, once libatspi opened it
};

// On the worker: the accessibility bus's socket, and that of the application's own bus once there is one.
void readConnections(qint64 pid, Connections& out)
{
    int busFd = -1, appFd = -1;
    DBusConnection* bus = atspi_get_a11y_bus();
    if (bus)
        dbus_connection_get_unix_fd(bus, &busFd);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int count = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application)
            continue;
        if (qint64(atspi_accessible_get_process_id(application, nullptr)) == pid) {
            // A call to the application itself: its answer brings the address of its own bus.
            (void)atspi_accessible_get_child_count(application, nullptr);
            DBusConnection* own = application->parent.app ? application->parent.app->bus : nullptr;
            if (own && own != bus)
                dbus_connection_get_unix_fd(own, &appFd);
        }
        g_object_unref(application);
    }
    if (desktop)
        g_object_unref(desktop);
    std::lock_guard guard(out.lock);
    out.busAvailable = bus != nullptr;
    out.accessibilityBus = busFd;
    out.applicationBus = appFd;
}

class GivenRedirection final : public AtspiRedirection {
public:
    explicit GivenRedirection(bool effective)
        : m_effective(effective)
    {
    }
    bool tookEffect() const override { return m_effective; }

private:
    bool m_effective;
};

// What a worker's first job is told about the bus.
bool firstJobSeesBus(AtspiWorker& worker)
{
    auto answered = std::make_shared<std::atomic<int>>(-1);
    worker.post([answered](bool available) { *answered = available ? 1 : 0; });
    return QTest::qWaitFor([&] { return answered->load() >= 0; }, 10000) && answered->load() == 1;
}

// On the worker: an event of the bus arrives in the middle of a call, which libatspi keeps for
// later (on an idle source of its main context). Sent by ourselves, it matches the library's own
// watch of accessible names.
void hearEventInACall()
{
    DBusConnection* bus = atspi_get_a11y_bus();
    DBusMessage* event = dbus_message_new_signal("/org/a11y/atspi/accessible/root", "org.a11y.atspi.Event.Object",
        "PropertyChange");
    const char* kind = "accessible-name";
    const dbus_int32_t detail = 0;
    const char* name = "heard";
    DBusMessageIter args, variant, properties;
    dbus_message_iter_init_append(event, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &kind);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &detail);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &detail);
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &name);
    dbus_message_iter_close_container(&args, &variant);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &properties);
    dbus_message_iter_close_container(&args, &properties);
    dbus_connection_send(bus, event, nullptr);
    dbus_message_unref(event);
    // The registry answers after the bus passed the event back to us.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    atspi_accessible_clear_cache(desktop);
    (void)atspi_accessible_get_child_count(desktop, nullptr);
    g_object_unref(desktop);
}

// On the worker: libatspi's idle source for the events it holds back waits on the worker's context.
// The library makes one at once in atspi_set_main_context when it thinks it has one already.
bool heldEventsSourceWaits()
{
    return g_main_context_find_source_by_funcs_user_data(g_main_context_get_thread_default(), &g_idle_funcs, nullptr)
        != nullptr;
}

} // namespace

class TestAtspiWorkerX11 : public QObject {
    Q_OBJECT

private slots:
    // A worker ends while libatspi still keeps an event for later; the next one in the process
    // (the application would start one again were the bus to come back) starts the library
    // without a fault. Run alone (ctest's e2e_atspi_worker_restart_x11): libatspi 2.46 started
    // again in one process no longer finds the desktop's objects, which the event's call needs.
    void aWorkerEndedAmidEventsLeavesTheNextOneWhole()
    {
        if (!QCoreApplication::arguments().contains(QTest::currentTestFunction()))
            QSKIP("run alone, in a process that has not started libatspi yet");
        {
            AtspiWorker worker(250);
            QVERIFY(firstJobSeesBus(worker));
            // The event is heard in the last job, once the end has been asked for: nothing runs
            // the library's idle source between them.
            auto ending = std::make_shared<std::atomic<bool>>(false);
            auto started = std::make_shared<std::atomic<bool>>(false);
            worker.post([ending, started](bool available) {
                *started = true;
                while (!ending->load())
                    std::this_thread::yield();
                if (available)
                    hearEventInACall();
            });
            QVERIFY(QTest::qWaitFor([&] { return started->load(); }, 10000));
            *ending = true;
        }
        // Its first job runs right after the library started on its context: a source for held
        // events there is the one the library kept from the worker before (freed with its context,
        // and destroyed once more on the way: a crash when its memory was taken again).
        AtspiWorker next(250);
        auto leftOver = std::make_shared<std::atomic<int>>(-1);
        next.post([leftOver](bool available) { *leftOver = available ? int(heldEventsSourceWaits()) : 2; });
        QVERIFY(QTest::qWaitFor([&] { return leftOver->load() >= 0; }, 10000));
        QCOMPARE(leftOver->load(), 0);
    }

    void connectionsStayOffTheGuiThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        QVERIFY(writeFile(path, "alpha beta gamma"));
        QProcess mousepad;
        mousepad.start("mousepad", {path});
        QVERIFY(mousepad.waitForStarted(10000));

        Connections connections;
        AtspiWorker worker(250);
        // GTK applications register a moment after their window maps; the address of their own bus
        // comes with a later answer.
        const bool opened = QTest::qWaitFor(
            [&] {
            auto done = std::make_shared<std::atomic<bool>>(false);
            worker.post([&connections, done, pid = mousepad.processId()](bool available) {
                if (available)
                    readConnections(pid, connections);
                *done = true;
            });
            (void)QTest::qWaitFor([&] { return done->load(); }, 5000);
            std::lock_guard guard(connections.lock);
            return connections.applicationBus >= 0;
            },
            20000);
        std::lock_guard guard(connections.lock);
        QVERIFY2(connections.busAvailable, "no accessibility bus");
        QVERIFY(connections.accessibilityBus >= 0);
        QVERIFY2(opened, "libatspi never opened mousepad's own bus");

        const QSet<int> polled = polledByDefaultContext();
        QVERIFY(!polled.contains(-1));
        QVERIFY2(!polled.contains(connections.accessibilityBus), "the GUI thread polls the accessibility bus");
        QVERIFY2(!polled.contains(connections.applicationBus), "the GUI thread polls the application's own bus");

        // Connected to both buses, with the desktop idle, the worker sleeps: it wakes when a bus
        // brings something or a job comes, never on a clock. mousepad's start-up is heard on the
        // bus for a while: the desktop is idle once a second passed without a wake (a worker on a
        // clock never gets there). Then a wait whose point is that nothing happens in it.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
            const quint64 before = worker.wakeups();
            QTest::qWait(1000);
            return worker.wakeups() == before;
                     },
                     20000),
            "the worker never slept for a second");
        const quint64 woken = worker.wakeups();
        QTest::qWait(3000);
        QCOMPARE(worker.wakeups(), woken);

        mousepad.terminate();
        mousepad.waitForFinished(5000);
    }

    // Whether libatspi handed its bus to our set-up function is checked once it is connected:
    // when it did not, nothing is read (the other capture roads take over), the log says why, and
    // the GUI thread's context is left as it was. This machine's library does hand it over.
    void readsOnlyWhereTheRedirectionTookEffect_data()
    {
        QTest::addColumn<int>("given"); // -1: this machine's own check
        QTest::addColumn<bool>("reads");
        QTest::newRow("this machine's libatspi") << -1 << true;
        QTest::newRow("a library that calls our set-up") << 1 << true;
        QTest::newRow("a library that binds its own calls") << 0 << false;
    }
    void readsOnlyWhereTheRedirectionTookEffect()
    {
        QFETCH(int, given);
        QFETCH(bool, reads);
        const QSet<int> polledBefore = polledByDefaultContext();
        LogCapture log;
        {
            AtspiWorker worker(250, given < 0 ? nullptr : std::make_unique<GivenRedirection>(given == 1));
            QCOMPARE(firstJobSeesBus(worker), reads);
            QCOMPARE(firstJobSeesBus(worker), reads); // and it stays so
        }
        QCOMPARE(log.containing("accessibility reads are off").size(), reads ? 0 : 1);
        QCOMPARE(polledByDefaultContext(), polledBefore);
    }
};

QTEST_MAIN(TestAtspiWorkerX11)
#include "tst_atspi_worker_x11.moc"
