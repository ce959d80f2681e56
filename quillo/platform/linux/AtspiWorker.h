#pragma once

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct _GMainContext;

// Whether libatspi let us put its D-Bus connections on the worker's context (see AtspiWorker.cpp):
// asked once, right after the library set up its bus.
class AtspiRedirection {
public:
    virtual ~AtspiRedirection() = default;
    virtual bool tookEffect() const = 0;
};

// The one thread that talks to the accessibility bus. libatspi's calls block until the other
// application answers (or the call times out) and the library is not thread-safe, so every call
// runs here, one job after the other, with a main context of its own that Qt's event loop never
// dispatches. Started on the first job: a process that never reads other applications' text never
// connects to the bus. Between jobs the thread sleeps in that context until the bus brings
// something for libatspi or a job comes: nothing wakes it while the desktop is idle.
class AtspiWorker {
public:
    using Job = std::function<void(bool busAvailable)>;

    // Without a redirection check, the real one: the library called our set-up function.
    explicit AtspiWorker(int callTimeoutMs, std::unique_ptr<AtspiRedirection> redirection = nullptr);
    ~AtspiWorker(); // waits for the running job (at most one call time-out) and ends the thread

    void post(Job job);

    // How often the thread woke between jobs (the bus's traffic, a job, the end).
    quint64 wakeups() const { return m_wakeups.load(); }

private:
    void run();
    static bool busReachable(QString* why);
    static void endLibrary(_GMainContext* context); // atspi_exit, with nothing of it left on `context`

    const int m_callTimeoutMs;
    const std::unique_ptr<AtspiRedirection> m_redirection;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    _GMainContext* m_context = nullptr; // the thread's, made with it; post() and the end wake it
    std::atomic<quint64> m_wakeups{0};
    std::thread m_thread;
};
