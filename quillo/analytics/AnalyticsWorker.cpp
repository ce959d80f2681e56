#include "AnalyticsWorker.h"

#include "AnalyticsLog.h"

#include <QDeadlineTimer>
#include <QSemaphore>

class AnalyticsWorker::Thread final : public QThread {
public:
    explicit Thread(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
        setObjectName(QStringLiteral("quillo.analytics"));
    }

protected:
    void run() override
    {
        exec();
        // Still on the worker thread: run what was posted before stop, then let timers and
        // network objects go on the thread they belong to.
        m_state->drain();
        delete m_state->context;
        m_state->context = nullptr;
    }

private:
    const std::shared_ptr<State> m_state;
};

AnalyticsWorker::AnalyticsWorker(Mode mode)
    : m_mode(mode)
{
    m_state->mode = mode;
    m_state->context = new QObject;
    m_state->thread = QThread::currentThread();
    if (m_mode == Mode::OwnThread) {
        m_thread = std::make_unique<Thread>(m_state);
        m_state->thread = m_thread.get();
        m_state->context->moveToThread(m_thread.get());
        m_thread->start();
    }
}

AnalyticsWorker::~AnalyticsWorker() { stop(); }

bool AnalyticsWorker::isCurrentThread() const
{
    if (m_mode == Mode::OwnThread)
        return m_thread && QThread::currentThread() == m_thread.get();
    return m_state->context && QThread::currentThread() == m_state->context->thread();
}

bool AnalyticsWorker::post(Job job)
{
    State& state = *m_state;
    QMutexLocker lock(&state.lock);
    // What a request in flight goes on to do after a stop comes from the worker itself.
    if (state.stopped.load() && !(state.finishPending && QThread::currentThread() == state.thread))
        return false;
    state.pending.push_back(std::move(job));
    if (!state.drainScheduled) {
        state.drainScheduled = true;
        QMetaObject::invokeMethod(
            state.context, [s = m_state] { s->drain(); }, Qt::QueuedConnection);
    }
    return true;
}

void AnalyticsWorker::State::drain()
{
    for (;;) {
        std::deque<Job> batch;
        {
            QMutexLocker locker(&lock);
            if (pending.empty()) {
                drainScheduled = false;
                return;
            }
            batch.swap(pending);
        }
        for (Job& job : batch)
            job();
    }
}

std::shared_ptr<void> AnalyticsWorker::hold()
{
    {
        QMutexLocker lock(&m_state->lock);
        ++m_state->holds;
    }
    return std::shared_ptr<void>(nullptr, [state = m_state](void*) { State::release(state); });
}

void AnalyticsWorker::State::release(const std::shared_ptr<State>& state)
{
    {
        QMutexLocker locker(&state->lock);
        if (--state->holds > 0 || !state->finishPending)
            return;
        state->finishPending = false;
    }
    finish(state);
}

// The end of a stop, once nothing holds the worker any more.
void AnalyticsWorker::State::finish(const std::shared_ptr<State>& state)
{
    if (state->mode == Mode::OwnThread) {
        // The thread's loop ends after the event in hand; run() then drains what is left.
        state->thread->quit();
        return;
    }
    // On the caller's loop, after the event in hand (a reply's handler must not lose its reply).
    QObject* ending = std::exchange(state->context, nullptr);
    QMetaObject::invokeMethod(
        ending,
        [state, ending] {
        state->drain();
        delete ending;
        },
        Qt::QueuedConnection);
}

void AnalyticsWorker::waitForIdle()
{
    if (m_state->stopped.load())
        return;
    if (m_mode == Mode::CallerThread) {
        m_state->drain();
        return;
    }
    if (isCurrentThread())
        return;
    QSemaphore done;
    if (post([&done] { done.release(); }))
        done.acquire();
}

bool AnalyticsWorker::stop(std::chrono::milliseconds deadline, std::shared_ptr<const void> keepAlive)
{
    bool held = false;
    {
        // Only stop() writes the flag, under the lock; a plain load and store keep GCC 12 from
        // a false stringop-overflow report on the inlined exchange.
        State& state = *m_state;
        QMutexLocker lock(&state.lock);
        if (state.stopped.load())
            return true;
        state.stopped.store(true);
        // Requests in flight finish and deliver first; the last one to end finishes the stop.
        state.finishPending = state.holds > 0;
        held = state.finishPending;
    }
    if (m_mode == Mode::CallerThread) {
        if (held)
            return true;
        m_state->drain();
        delete m_state->context;
        m_state->context = nullptr;
        return true;
    }
    if (!held)
        m_thread->quit();
    // A job cannot wait for its own thread; the thread ends once this job returns.
    if (isCurrentThread()) {
        leaveBehind(std::move(keepAlive));
        return true;
    }
    if (m_thread->wait(QDeadlineTimer(deadline)))
        return true;
    analyticsLog(QStringLiteral("The worker is still busy after %1 ms; leaving it behind").arg(deadline.count()));
    leaveBehind(std::move(keepAlive));
    return false;
}

void AnalyticsWorker::leaveBehind(std::shared_ptr<const void> keepAlive)
{
    // Destroying a running QThread aborts the process: the thread object goes once the thread
    // has ended, and with it what its jobs may still use.
    QThread* behind = m_thread.release();
    QObject::connect(behind, &QThread::finished, behind, &QObject::deleteLater);
    if (keepAlive)
        QObject::connect(behind, &QObject::destroyed, [keepAlive] {});
}
