#pragma once

#include "AnalyticsConfig.h"
#include "AnalyticsEvent.h"
#include "Reachability.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsApi;
class AnalyticsFileBackedQueue;
class AnalyticsStorage;
class AnalyticsWorker;
class QTimer;

// The delivery scheduler: stores every event as one file, decides when an upload is due (size
// threshold, repeating timer, network change, explicit request), sends the oldest stored events
// as one batch and, on the answer, deletes the sent files or keeps them and backs off.
//
// add() and clear() may be called from any thread and do their disk work there: add() returns
// once the event's file is written whole, so an event whose capture returned survives a crash.
// flush() may be called from any thread and only hands work to the worker, where the rest runs
// in order: taking a batch, the upload and its answer. The upload state (in flight, network
// pause, back-off) therefore lives on the worker alone.
//
// At most config.maxQueueSize events are stored, counting the files an earlier run left: beyond
// that the oldest go.
//
// The flush timer ticks every config.flushIntervalSeconds from start(), but only while events
// are stored: an empty queue leaves the worker asleep (no wake-ups while the application idles).
// A tick skipped that way is one that would have found nothing to send; the first event stored
// afterwards goes at the next tick of the same schedule, as it would with a timer that never
// stopped.
//
// Answers: 2xx and 4xx other than 408/429 delete the batch (a rejected batch will never
// succeed); no answer, 3xx (redirects are not followed), 408, 429 and 5xx keep it and pause for
// min(5 s x failures, 30 s). Only the files of the batch sent are deleted, by name.
class AnalyticsQueue : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    AnalyticsQueue(const AnalyticsConfig& config, std::shared_ptr<AnalyticsStorage> storage,
        std::shared_ptr<AnalyticsApi> api, std::shared_ptr<Reachability> reachability,
        std::shared_ptr<AnalyticsWorker> worker);
    ~AnalyticsQueue() override;

    // Before start(): a clock for the back-off (tests), and the opt-out switch (nothing is sent
    // while it answers true).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setOptedOut(std::function<bool()> optedOut) { m_optedOut = std::move(optedOut); }

    void start(bool disableReachability, bool disableQueueTimer);
    void stop();

    void add(const AnalyticsEvent& event);
    void flush();
    void flushIfOverThreshold();
    void clear();

    int depth() const;
    QString folder() const;
    // Observed state, for tests and diagnostics.
    bool isPaused() const { return m_paused.load(); }
    double retryCount() const { return m_retryCount.load(); }
    std::optional<QDateTime> pausedUntil() const;
    // True while a flush tick is scheduled (or about to be, for an event just stored).
    bool isTimerArmed() const { return m_timerArmed.load(); }

    // Milliseconds from `elapsedMs` after the schedule's start to its next tick.
    static qint64 msUntilNextTick(qint64 elapsedMs, qint64 intervalMs);

signals:
    // Emitted on the thread that added the event.
    void eventStored(int depth);
    // Emitted on the worker thread.
    void flushFinished(bool delivered);

private:
    void trimToMaximum();
    void flushOnWorker();
    void take(int count);
    void sendBatch(const QList<AnalyticsEvent>& events, const QStringList& names);
    void handleResult(std::optional<int> status, const QStringList& names);
    void finishFlush(bool success, const QStringList& names);
    void onReachable(Reachability::Connection connection);
    void onUnreachable();
    void armTimerSoon();
    void updateTimer();
    void onTick();
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    const AnalyticsConfig m_config;
    std::shared_ptr<AnalyticsStorage> m_storage;
    std::shared_ptr<AnalyticsApi> m_api;
    std::shared_ptr<Reachability> m_reachability;
    std::shared_ptr<AnalyticsWorker> m_worker;
    std::unique_ptr<AnalyticsFileBackedQueue> m_fileQueue;
    Clock m_clock;
    std::function<bool()> m_optedOut;

    // Worker-thread state; atomics only so that tests and diagnostics can read it.
    bool m_isFlushing = false;
    std::atomic<bool> m_paused{false};
    std::atomic<double> m_retryCount{0.0};
    std::atomic<qint64> m_pausedUntilMs{-1};
    QPointer<QTimer> m_timer; // single-shot, set for the next tick of the schedule
    qint64 m_intervalMs = 0;
    std::chrono::steady_clock::time_point m_timerOrigin;
    // Set by whoever stores an event before it asks the worker for a tick, cleared by the worker
    // when it finds the queue empty: one post per idle-to-busy change, not one per event.
    std::atomic<bool> m_timerEnabled{false};
    std::atomic<bool> m_timerArmed{false};
};
