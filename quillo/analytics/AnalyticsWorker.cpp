#include "AnalyticsWorker.h"

#include "AnalyticsLog.h"

#include <QSemaphore>
#include <algorithm>

class AnalyticsWorker::Thread final : public QThread {
public:
    explicit Thread(AnalyticsWorker* owner)
        : m_owner(owner)
    {
        setObjectName(QStringLiteral("quillo.analytics"));
    }

protected:
    void run() override
    {
        exec();
        // Still on the worker thread: run what was posted before stop, then let timers and
        // network objects go on the thread they belong to.
        m_owner->drain();
        delete m_owner->m_context;
        m_owner->m_context = nullptr;
    }

private:
    AnalyticsWorker* m_owner;
};

AnalyticsWorker::AnalyticsWorker(Mode mode)
    : m_mode(mode)
{
    m_context = new QObject;
    if (m_mode == Mode::OwnThread) {
        m_thread = std::make_unique<Thread>(this);
        m_context->moveToThread(m_thread.get());
        m_thread->start();
    }
}

AnalyticsWorker::~AnalyticsWorker() { stop(); }

bool AnalyticsWorker::isCurrentThread() const
{
    return m_mode == Mode::OwnThread ? QThread::currentThread() == m_thread.get()
                                     : m_context && QThread::currentThread() == m_context->thread();
}

bool AnalyticsWorker::post(Job job) { return enqueue(std::move(job), false); }

bool AnalyticsWorker::postEvent(Job job) { return enqueue(std::move(job), true); }

bool AnalyticsWorker::enqueue(Job job, bool isEvent)
{
    QMutexLocker lock(&m_lock);
    if (m_stopped.load())
        return false;
    m_pending.push_back({std::move(job), isEvent});
    if (isEvent && ++m_pendingEvents > m_eventLimit.load()) {
        const auto oldest = std::find_if(m_pending.begin(), m_pending.end(), [](const Pending& p) { return p.isEvent; });
        m_pending.erase(oldest);
        --m_pendingEvents;
        m_dropped.fetch_add(1);
        if (analyticsDebugOn())
            analyticsLog(QStringLiteral("Too many events waiting to be stored, dropping the oldest"));
    }
    if (!m_drainScheduled) {
        m_drainScheduled = true;
        QMetaObject::invokeMethod(m_context, [this] { drain(); }, Qt::QueuedConnection);
    }
    return true;
}

void AnalyticsWorker::drain()
{
    for (;;) {
        std::deque<Pending> batch;
        {
            QMutexLocker lock(&m_lock);
            if (m_pending.empty()) {
                m_drainScheduled = false;
                return;
            }
            batch.swap(m_pending);
            m_pendingEvents = 0;
        }
        for (Pending& pending : batch)
            pending.job();
    }
}

void AnalyticsWorker::waitForIdle()
{
    if (m_stopped.load())
        return;
    if (m_mode == Mode::CallerThread) {
        drain();
        return;
    }
    if (isCurrentThread())
        return;
    QSemaphore done;
    if (post([&done] { done.release(); }))
        done.acquire();
}

void AnalyticsWorker::stop()
{
    {
        QMutexLocker lock(&m_lock);
        if (m_stopped.exchange(true))
            return;
    }
    if (m_mode == Mode::CallerThread) {
        drain();
        delete m_context;
        m_context = nullptr;
        return;
    }
    if (isCurrentThread()) {
        // A job cannot wait for its own thread; the thread ends once this job returns.
        m_thread->quit();
        return;
    }
    m_thread->quit();
    m_thread->wait();
}
