#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
// connects to the bus.
class AtspiWorker {
public:
    using Job = std::function<void(bool busAvailable)>;

    // Without a redirection check, the real one: the library called our set-up function.
    explicit AtspiWorker(int callTimeoutMs, std::unique_ptr<AtspiRedirection> redirection = nullptr);
    ~AtspiWorker(); // waits for the running job (at most one call time-out) and ends the thread

    void post(Job job);

private:
    void run();
    static bool busReachable(QString* why);

    const int m_callTimeoutMs;
    const std::unique_ptr<AtspiRedirection> m_redirection;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};
