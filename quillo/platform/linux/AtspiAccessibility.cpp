#include "AtspiAccessibility.h"

#include "AtspiReader.h"
#include "AtspiWorker.h"
#include "Timings.h"
#include "Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QTimer>

namespace {

// One request's answer, given once: by the worker or by the deadline, whichever comes first.
template <typename Result>
struct Pending {
    std::function<void(const Result&)> done;
    bool answered = false;

    void answer(const Result& result)
    {
        if (answered)
            return;
        answered = true;
        done(result);
    }
};

std::chrono::steady_clock::time_point deadlineIn(int ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}
} // namespace

AtspiAccessibility::AtspiAccessibility(QObject* parent)
    : QObject(parent)
{
}

AtspiAccessibility::~AtspiAccessibility()
{
    m_worker.reset(); // joins the thread before this object's queued answers could reach it
}

AtspiWorker& AtspiAccessibility::worker()
{
    if (!m_worker)
        m_worker = std::make_unique<AtspiWorker>(Timings::current().accessibilityCallTimeoutMs);
    return *m_worker;
}

void AtspiAccessibility::selectedText(qint64 pid, std::function<void(const Selection&)> done)
{
    auto pending = std::make_shared<Pending<Selection>>();
    pending->done = std::move(done);
    const Timings& timings = Timings::current();
    QTimer::singleShot(timings.accessibilitySelectionDeadlineMs, this, [pending, pid] {
        if (!pending->answered)
            qCInfo(lcAtspi) << "process" << pid << "did not answer in time";
        Selection late;
        late.status = Selection::Status::NotAnswering;
        pending->answer(late);
    });
    const auto deadline = deadlineIn(timings.accessibilitySelectionDeadlineMs);
    const int callTimeout = timings.accessibilityCallTimeoutMs;
    worker().post([this, pending, pid, deadline, callTimeout](bool busAvailable) {
        Selection result;
        if (busAvailable)
            result = AtspiReader::selection(pid, deadline, callTimeout);
        // This object outlives every job (its destructor joins the worker); a queued answer
        // still pending when it goes is dropped with it.
        QMetaObject::invokeMethod(
            this, [pending, result] { pending->answer(result); }, Qt::QueuedConnection);
    });
}

void AtspiAccessibility::windowTree(const WindowInfo& window,
    std::function<void(const std::optional<AccessibilityElementInfo>&)> done)
{
    using Tree = std::optional<AccessibilityElementInfo>;
    auto pending = std::make_shared<Pending<Tree>>();
    pending->done = std::move(done);
    const Timings& timings = Timings::current();
    // The walk returns what it has at its deadline; the GUI gives it one more call to get there.
    QTimer::singleShot(timings.accessibilityWalkDeadlineMs + 2 * timings.accessibilityCallTimeoutMs, this,
        [pending] { pending->answer(std::nullopt); });
    const auto deadline = deadlineIn(timings.accessibilityWalkDeadlineMs);
    const int callTimeout = timings.accessibilityCallTimeoutMs;
    worker().post([this, pending, window, deadline, callTimeout](bool busAvailable) {
        Tree tree;
        if (busAvailable)
            tree = AtspiReader::windowTree(window, deadline, callTimeout);
        QMetaObject::invokeMethod(
            this, [pending, tree] { pending->answer(tree); }, Qt::QueuedConnection);
    });
}

bool AtspiAccessibility::enable()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcAtspi) << "cannot turn accessibility on: no session bus";
        return false;
    }
    // Asked, not awaited: the bus's launcher may not answer. The new state arrives as its change signal.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (answer->isError())
            qCWarning(lcAtspi) << "cannot turn accessibility on:" << answer->error().name();
    });
    return true;
}
