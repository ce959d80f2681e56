/*
 * Events are serialised to compact JSON and written to the file-backed queue on the caller's
 * thread, then trimmed to the size cap. Reaching flushAt, a timer tick or a WiFi connection leads
 * to flushOnWorker. It peeks the oldest files and parses them into a batch that AnalyticsApi
 * sends. handleResult then removes those files by name or records a back-off. The single-shot
 * timer is re-armed through updateTimer after each tick and each finished flush; m_timerArmed
 * keeps other threads from posting more than one request for it.
 */
#include "AnalyticsQueue.h"

#include "AnalyticsApi.h"
#include "AnalyticsFileBackedQueue.h"
#include "AnalyticsFiles.h"
#include "AnalyticsLog.h"
#include "AnalyticsStorage.h"
#include "AnalyticsWorker.h"

#include <QDir>
#include <QJsonDocument>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <climits>

using namespace analytics;

namespace {

// A status worth trying again later; everything else is final for the batch.
bool isRetryable(std::optional<int> status)
{
    // No status at all (no answer) is worth another try.
    if (!status)
        return true;
    const int code = *status;
    // E.g. 200 or 404 is final and deletes the batch; 302, 408, 429 and 503 keep it.
    return code < 200 || (code >= 300 && code <= 399) || code == 408 || code == 429 || code >= 500;
}

} // namespace

AnalyticsQueue::AnalyticsQueue(const AnalyticsConfig& config, std::shared_ptr<AnalyticsStorage> storage,
    std::shared_ptr<AnalyticsApi> api, std::shared_ptr<Reachability> reachability,
    std::shared_ptr<AnalyticsWorker> worker)
    : m_config(config)
    , m_storage(std::move(storage))
    , m_api(std::move(api))
    , m_reachability(std::move(reachability))
    , m_worker(std::move(worker))
{
    m_fileQueue = std::make_unique<AnalyticsFileBackedQueue>(m_storage->url(StorageKey::queue),
        m_storage->url(StorageKey::oldQeueue));
    trimToMaximum();
}

void AnalyticsQueue::trimToMaximum()
{
    // The cap is clamped to [1, INT_MAX]: a zero or negative setting still keeps one event, and a
    // huge qint64 cannot overflow the int.
    const int dropped = m_fileQueue->trimTo(int(std::clamp<qint64>(m_config.maxQueueSize, 1, INT_MAX)));
    if (dropped > 0)
        analyticsLog(QStringLiteral("Queue is full, dropped the %1 oldest event(s)").arg(dropped));
}

AnalyticsQueue::~AnalyticsQueue()
{
    // The callbacks capture this, so they are cleared before the queue goes away and a later
    // notification cannot reach a destroyed object.
    if (m_reachability) {
        m_reachability->setWhenReachable({});
        m_reachability->setWhenUnreachable({});
    }
}

void AnalyticsQueue::start(bool disableReachability, bool disableQueueTimer)
{
    if (!disableReachability && m_reachability) {
        // The monitor calls these on its notification thread; the decision runs on the worker.
        m_reachability->setWhenReachable([this](Reachability& monitor) {
            const Reachability::Connection connection = monitor.connection();
            m_worker->post([this, connection] { onReachable(connection); });
        });
        m_reachability->setWhenUnreachable([this](Reachability&) { m_worker->post([this] { onUnreachable(); }); });
        if (m_reachability->startNotifier())
            analyticsLog(QStringLiteral("[Analytics] Error: Unable to monitor network reachability"));
    }
    if (!disableQueueTimer) {
        // Seconds become milliseconds, with a floor of 1 ms: 30 gives 30000, while 0 or a negative
        // value gives 1.
        m_intervalMs = qint64(std::max(m_config.flushIntervalSeconds, 0.001) * 1000);
        m_timerEnabled.store(true);
        // Armed before the timer exists, so armTimerSoon from other threads posts nothing yet; the
        // updateTimer in the posted task reads the depth itself.
        m_timerArmed.store(true);
        m_worker->post([this] {
            // Parented to the worker's context so that the timer lives and fires on the worker
            // thread; the QPointer member becomes null if that context deletes it.
            auto* timer = new QTimer(m_worker->context());
            timer->setSingleShot(true);
            // Never early: a tick that came early would find the next one due at once.
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, timer, [this] { onTick(); });
            m_timer = timer;
            // Ticks fall on whole intervals counted from this moment.
            m_timerOrigin = std::chrono::steady_clock::now();
            updateTimer();
        });
    }
}

void AnalyticsQueue::stop()
{
    // Cleared at once so that armTimerSoon stops posting; the timer itself is deleted on the
    // worker, the thread it belongs to.
    m_timerEnabled.store(false);
    m_worker->post([this] {
        delete m_timer;
        m_timer = nullptr;
        m_timerArmed.store(false);
    });
}

qint64 AnalyticsQueue::msUntilNextTick(qint64 elapsedMs, qint64 intervalMs)
{
    if (intervalMs <= 0)
        return 0;
    // E.g. interval 30000 and elapsed 65000: 65000 % 30000 = 5000, so 25000. At exactly 60000 the
    // result is a full 30000, never 0; a negative elapsed also gives a full interval.
    return intervalMs - std::max<qint64>(elapsedMs, 0) % intervalMs;
}

// Any thread, after an event was stored: the worker sets the next tick unless one is set.
void AnalyticsQueue::armTimerSoon()
{
    // exchange lets only the first caller after an idle spell post the request.
    if (m_timerEnabled.load() && !m_timerArmed.exchange(true))
        m_worker->post([this] { updateTimer(); });
}

// Worker: a tick is set while events wait and none while the queue is empty.
void AnalyticsQueue::updateTimer()
{
    // Without a timer (not started, or stopped), the flag is cleared so that the state reads as
    // not armed.
    if (!m_timer) {
        m_timerArmed.store(false);
        return;
    }
    if (m_fileQueue->depth() == 0) {
        // Cleared before the depth is read again: an event stored meanwhile either is seen here
        // or finds the flag clear and asks for a tick itself.
        m_timerArmed.exchange(false);
        if (m_fileQueue->depth() == 0) {
            m_timer->stop();
            return;
        }
        m_timerArmed.store(true);
    }
    // An active timer already points at the next tick of the schedule.
    if (m_timer->isActive())
        return;
    const qint64 elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_timerOrigin).count();
    // QTimer takes an int of milliseconds, hence the clamp.
    m_timer->start(int(std::min<qint64>(msUntilNextTick(elapsed, m_intervalMs), INT_MAX)));
}

void AnalyticsQueue::onTick()
{
    // A tick during an upload sends nothing; finishFlush re-arms the timer when the upload ends.
    if (!m_isFlushing)
        flushOnWorker();
    updateTimer();
}

int AnalyticsQueue::depth() const { return m_fileQueue->depth(); }

QString AnalyticsQueue::folder() const { return m_fileQueue->folder(); }

std::optional<QDateTime> AnalyticsQueue::pausedUntil() const
{
    const qint64 ms = m_pausedUntilMs.load();
    // -1 means no back-off has been recorded yet.
    return ms < 0 ? std::nullopt : std::optional(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

void AnalyticsQueue::add(const AnalyticsEvent& event)
{
    const QByteArray data = QJsonDocument(event.toJSON()).toJson(QJsonDocument::Compact);
    // An event whose file could not be written is dropped: no signal, no trim, no flush.
    if (!m_fileQueue->add(data))
        return;
    trimToMaximum();
    const int depth = m_fileQueue->depth();
    if (analyticsDebugOn())
        analyticsLog(QStringLiteral("Queued event '%1'. Depth: %2").arg(event.event).arg(depth));
    emit eventStored(depth);
    // flush only posts to the worker, so the threshold check costs the caller nothing more.
    if (depth >= m_config.flushAt)
        flush();
    armTimerSoon();
}

void AnalyticsQueue::flushIfOverThreshold()
{
    // Re-posts itself so that the depth check and the flush run on the worker.
    if (!m_worker->isCurrentThread()) {
        m_worker->post([this] { flushIfOverThreshold(); });
        return;
    }
    if (m_fileQueue->depth() >= m_config.flushAt)
        flushOnWorker();
}

void AnalyticsQueue::flush()
{
    m_worker->post([this] { flushOnWorker(); });
}

void AnalyticsQueue::flushOnWorker()
{
    const qint64 until = m_pausedUntilMs.load();
    const bool optedOut = m_optedOut && m_optedOut();
    // The back-off ends by time alone: the stored moment stays and is only compared with the
    // clock.
    if (m_isFlushing || m_paused.load() || (until >= 0 && until > now().toMSecsSinceEpoch()) || optedOut) {
        analyticsLog(QStringLiteral("[Analytics] Already flushing"));
        return;
    }
    // A batch size setting below 1 still takes one event.
    take(int(std::max<qint64>(m_config.maxBatchSize, 1)));
}

void AnalyticsQueue::take(int count)
{
    // Cleared only in finishFlush, reached either below for a batch with nothing to send or from
    // the API's answer.
    m_isFlushing = true;
    const QList<AnalyticsFileBackedQueue::Entry> entries = m_fileQueue->peek(count);
    QStringList names;
    QList<AnalyticsEvent> events;
    for (const AnalyticsFileBackedQueue::Entry& entry : entries) {
        // Every name is kept, even for files that fail to parse, so a delivered batch removes them
        // too; when nothing parses, finishFlush(true) deletes them all without sending.
        names.append(entry.name);
        const QJsonDocument document = QJsonDocument::fromJson(entry.contents);
        if (!document.isObject())
            continue;
        if (std::optional<AnalyticsEvent> event = AnalyticsEvent::fromJSON(document.object()))
            events.append(*event);
    }
    if (events.isEmpty())
        return finishFlush(true, names);
    sendBatch(events, names);
}

void AnalyticsQueue::sendBatch(const QList<AnalyticsEvent>& events, const QStringList& names)
{
    analyticsLog(QStringLiteral("Sending batch of %1 events to the analytics service").arg(events.size()));
    m_api->batch(events,
        [this, names](std::optional<int> status, std::optional<QString>) { handleResult(status, names); });
}

void AnalyticsQueue::handleResult(std::optional<int> status, const QStringList& names)
{
    if (isRetryable(status)) {
        // Counts consecutive retryable failures; any final answer resets it to 0.
        const double retries = m_retryCount.load() + 1.0;
        m_retryCount.store(retries);
        // 1 failure pauses 5 s, 2 pause 10 s, and from 6 on the pause stays at 30 s.
        const double delay = std::min(retries * 5.0, 30.0);
        m_pausedUntilMs.store(now().toMSecsSinceEpoch() + qint64(delay * 1000));
        analyticsLog(QStringLiteral("Pausing queue consumption for %1 seconds due to %2 API failure(s).")
                         .arg(analyticsDoubleText(delay), analyticsDoubleText(retries)));
        return finishFlush(false, names);
    }
    // status is present here, because a missing one is retryable.
    if (*status >= 400)
        analyticsLog(
            QStringLiteral("Dropping a batch of %1 event file(s): the analytics service refused it with status %2")
                .arg(names.size())
                .arg(*status));
    m_retryCount.store(0.0);
    finishFlush(true, names);
}

void AnalyticsQueue::finishFlush(bool success, const QStringList& names)
{
    analyticsLog(QStringLiteral("[Analytics] Completed!"));
    // On failure the files stay and are peeked again by the next flush.
    if (success)
        m_fileQueue->remove(names);
    m_isFlushing = false;
    // After m_isFlushing is cleared, so that the timer is re-armed for what remains, or stopped
    // when nothing does.
    updateTimer();
    emit flushFinished(success);
}

void AnalyticsQueue::onReachable(Reachability::Connection connection)
{
    const bool wifi = connection == Reachability::Connection::wifi;
    // Only the WiFi data mode pauses on another connection; any other mode resumes on any
    // reachable network.
    if (m_config.dataMode != qint64(AnalyticsConfig::AnalyticsDataMode::wifi) || wifi) {
        m_paused.store(false);
    } else {
        analyticsLog(QStringLiteral("[Analytics] Queue is paused because its not in WiFi mode"));
        m_paused.store(true);
    }
    // An immediate flush follows only WiFi; other connections wait for the timer or the threshold.
    if (wifi && !m_isFlushing)
        flushOnWorker();
}

void AnalyticsQueue::onUnreachable()
{
    analyticsLog(QStringLiteral("[Analytics] Queue is paused because network is unreachable"));
    m_paused.store(true);
}

void AnalyticsQueue::clear()
{
    // At once, not on the worker: an event added after clear() returns must not go with the folder.
    deleteFileIfExists(m_fileQueue->folder());
    m_fileQueue->setup(std::nullopt);
    // The queue is now empty, so the worker's updateTimer stops the pending tick.
    if (m_timerEnabled.load())
        m_worker->post([this] { updateTimer(); });
}
