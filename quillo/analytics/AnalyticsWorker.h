#pragma once

#include <QMutex>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

// The analytics client's serial executor: one worker thread with its own event loop where the
// client's uploads, flag answers and timers run, one job after the other, in the order they were
// posted. Callers on any thread only append to a list under a short lock.
//
// For tests, the executor can instead run on the calling thread's event loop.
//
// Owners stop the worker before they destroy anything its jobs use; jobs hold plain pointers.
// Work that goes on after its job returned (a request in flight) holds the worker: a stop lets it
// finish and deliver, and the worker's own jobs may still post what follows from it. Stopping
// waits for that only up to a deadline: a worker still busy then is left running on its own, and
// its owner must then keep alive whatever its jobs use.
class AnalyticsWorker {
public:
    enum class Mode { OwnThread, CallerThread };
    using Job = std::function<void()>;
    // Long enough for any job that makes progress; short enough that quitting never hangs.
    static constexpr std::chrono::milliseconds kStopDeadline{2000};

    explicit AnalyticsWorker(Mode mode = Mode::OwnThread);
    ~AnalyticsWorker();
    AnalyticsWorker(const AnalyticsWorker&) = delete;
    AnalyticsWorker& operator=(const AnalyticsWorker&) = delete;

    // False when the worker has stopped and the job was dropped. While a stopped worker finishes
    // what it holds, a job posted from the worker itself still runs.
    bool post(Job job);

    // Keeps the worker running through a stop until the returned token is released (on the
    // worker). Taken by a request when it is sent, released once its answer was delivered.
    std::shared_ptr<void> hold();

    // Lives on the worker thread: the parent of timers and network objects used by jobs; it is
    // destroyed on that thread when the worker stops.
    QObject* context() const { return m_state->context; }
    bool isCurrentThread() const;

    // Blocks until every job posted so far has run (tests). Not from a job.
    void waitForIdle();
    // Runs what is still waiting, stops the thread and ignores later posts. Waits at most
    // `deadline` for the thread to end; false when it did not (it is then left behind). Called
    // from a job, it returns at once and the thread ends after that job. A thread that outlives
    // the call keeps `keepAlive` (what its jobs use) until it has ended.
    bool stop(std::chrono::milliseconds deadline = kStopDeadline, std::shared_ptr<const void> keepAlive = {});
    bool isStopped() const { return m_state->stopped.load(); }

private:
    class Thread;
    void leaveBehind(std::shared_ptr<const void> keepAlive);
    // Shared with the thread, so that a thread left behind at stop() still has its queue.
    struct State {
        QMutex lock;
        std::deque<Job> pending;
        bool drainScheduled = false;
        std::atomic<bool> stopped{false};
        int holds = 0;              // under the lock
        bool finishPending = false; // stopped while held: end once the last hold goes
        QObject* context = nullptr;
        QThread* thread = nullptr; // the thread jobs run on
        Mode mode = Mode::OwnThread;
        void drain();
        static void release(const std::shared_ptr<State>& state);
        static void finish(const std::shared_ptr<State>& state);
    };

    const Mode m_mode;
    const std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<Thread> m_thread;
};
