// The accessibility worker without an accessibility bus: its jobs run (told the bus is not there)
// and between jobs the thread sleeps. Against a real bus: tests/e2e/tst_atspi_worker_x11.cpp.
#include "AtspiWorker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>

namespace {

// Posts a job and waits until it ran; whether it was told the bus is there, or nothing when it never ran.
std::optional<bool> runJob(AtspiWorker& worker)
{
    auto answered = std::make_shared<std::atomic<int>>(-1);
    worker.post([answered](bool available) { *answered = available ? 1 : 0; });
    if (!QTest::qWaitFor([&] { return answered->load() >= 0; }, 10000))
        return std::nullopt;
    return answered->load() == 1;
}

} // namespace

class TestAtspiWorker : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // No session bus, so no accessibility bus: libdbus neither finds one nor starts one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + m_dir.filePath("no-bus")));
        qunsetenv("AT_SPI_BUS_ADDRESS");
    }

    // Between jobs nothing wakes the thread: no clock, only a job (or the bus, where there is one).
    void sleepsBetweenJobs()
    {
        AtspiWorker worker(250);
        QCOMPARE(runJob(worker), std::optional<bool>(false));
        const quint64 woken = worker.wakeups();
        // A wait whose point is that nothing happens: an idle worker does not wake at all in it.
        QTest::qWait(2500);
        QCOMPARE(worker.wakeups(), woken);
        QCOMPARE(runJob(worker), std::optional<bool>(false)); // a job still wakes it
    }
};

QTEST_MAIN(TestAtspiWorker)
#include "tst_atspiworker.moc"
