#pragma once

#include <QMutex>
#include <QObject>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

// The analytics client's serial executor: one worker thread with its own event loop where every
// disk write, upload and flag answer of the client runs, one job after the other, in the order
// they were posted. Callers on any thread only append to a list under a short lock, so
// capturing an event never waits for the disk or the network.
//
// Jobs posted as events count against a limit: when more than that many are waiting (the disk
// cannot keep up), the oldest waiting event is dropped, which keeps memory flat.
//
// For tests, the executor can instead run on the calling thread's event loop.
//
// Owners stop the worker before they destroy anything its jobs use; jobs hold plain pointers.
class AnalyticsWorker {
public:
    enum class Mode { OwnThread, CallerThread };
    using Job = std::function<void()>;

    explicit AnalyticsWorker(Mode mode = Mode::OwnThread);
    ~AnalyticsWorker();
    AnalyticsWorker(const AnalyticsWorker&) = delete;
    AnalyticsWorker& operator=(const AnalyticsWorker&) = delete;

    // False when the worker has stopped and the job was dropped.
    bool post(Job job);
    bool postEvent(Job job);
    void setEventLimit(int limit) { m_eventLimit.store(limit); }
    quint64 droppedEvents() const { return m_dropped.load(); }

    // Lives on the worker thread: the parent of timers and network objects used by jobs; it is
    // destroyed on that thread when the worker stops.
    QObject* context() const { return m_context; }
    bool isCurrentThread() const;

    // Blocks until every job posted so far has run (tests, shutdown). Not from a job.
    void waitForIdle();
    // Runs what is still waiting, stops the thread and ignores later posts.
    void stop();
    bool isStopped() const { return m_stopped.load(); }

private:
    class Thread;
    struct Pending {
        Job job;
        bool isEvent;
    };
    bool enqueue(Job job, bool isEvent);
    void drain();

    const Mode m_mode;
    std::unique_ptr<Thread> m_thread;
    QObject* m_context = nullptr;
    QMutex m_lock;
    std::deque<Pending> m_pending;
    int m_pendingEvents = 0;
    bool m_drainScheduled = false;
    std::atomic<int> m_eventLimit{1000};
    std::atomic<quint64> m_dropped{0};
    std::atomic<bool> m_stopped{false};
};
