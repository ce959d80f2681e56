#include "AtspiWorker.h"
#include "Logging.h"

#include <QLoggingCategory>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <dlfcn.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>

namespace {

// The main context of the thread that runs libatspi, while one does.
std::atomic<GMainContext*> g_atspiContext{nullptr};
// How many connections libatspi handed to our set-up function below in this process, whoever
// started the library (a second atspi_init sets nothing up): none after atspi_init means that the
// library binds its own calls, and every connection it opens stays where it puts it.
std::atomic<int> g_redirectedSetups{0};

class SymbolTableRedirection final : public AtspiRedirection {
public:
    bool tookEffect() const override { return g_redirectedSetups.load() > 0; }
};

// The accessibility bus's address, found the way libatspi finds it.
QByteArray busAddress(DBusConnection* session)
{
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (!session)
        return {};
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    if (!call)
        return {};
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, 1000, &error);
    dbus_message_unref(call);
    QByteArray address;
    const char* text = nullptr;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        address = text;
    if (reply)
        dbus_message_unref(reply);
    dbus_error_free(&error);
    return address;
}
} // namespace

// WORKAROUND: libatspi 2.46 hands every D-Bus connection it opens to a GLib main context through
// this function, and twice it names the process's default context whatever it was given: for the
// accessibility bus in atspi_init, and for an application's own bus, opened in the middle of a later
// call. The GUI thread iterates the default context: it would run libatspi's handlers beside the
// worker, which corrupts the library's state (it is not thread-safe) and crashes. This definition
// takes the library's place (Debian's build calls the function through its symbol table) and puts
// every connection on the worker's context. A build that binds its own calls never comes here: the
// worker checks that it did before it reads anything (AtspiRedirection). Without it
// tst_atspi_worker_x11::connectionsStayOffTheGuiThread fails.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context)
{
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const auto setup = reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    ++g_redirectedSetups;
    if (GMainContext* own = g_atspiContext.load())
        context = own;
    if (setup)
        setup(connection, context);
}

// WORKAROUND: libatspi 2.46 hands the bus's events it heard in the middle of a call to a GLib idle
// source on its main context, and atspi_exit leaves that source and the library's pointer to it
// behind. Once the worker's context is freed the pointer dangles: the next atspi_set_main_context
// in the process (a worker started again) destroys the freed source and crashes.
// Run before the end, the source empties the queue and the library forgets it. Without it
// tst_atspi_worker_x11::aWorkerEndedAmidEventsLeavesTheNextOneWhole fails.
void AtspiWorker::endLibrary(_GMainContext* context)
{
    while (g_main_context_iteration(context, FALSE)) {
    }
    atspi_exit();
}

AtspiWorker::AtspiWorker(int callTimeoutMs, std::unique_ptr<AtspiRedirection> redirection)
    : m_callTimeoutMs(callTimeoutMs)
    , m_redirection(redirection ? std::move(redirection) : std::make_unique<SymbolTableRedirection>())
{
}

AtspiWorker::~AtspiWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_jobs.clear();
        if (m_context)
            g_main_context_wakeup(m_context);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_context)
        g_main_context_unref(m_context);
}

void AtspiWorker::post(Job job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable()) {
        m_context = g_main_context_new();
        m_thread = std::thread(&AtspiWorker::run, this);
    }
    // Under the lock: the thread can take the job only after this, so a wake-up that finds it busy
    // is used up by its look at the bus before the job, never by a later wake of its own.
    g_main_context_wakeup(m_context);
}

bool AtspiWorker::busReachable(QString* why)
{
    // libatspi aborts the whole process when it cannot reach the bus, so look first.
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    const QByteArray address = busAddress(session);
    if (session) {
        dbus_connection_close(session);
        dbus_connection_unref(session);
    }
    if (address.isEmpty()) {
        *why = QStringLiteral("no accessibility bus address (is at-spi-bus-launcher running?)");
        return false;
    }
    DBusConnection* bus = dbus_connection_open_private(address.constData(), &error);
    dbus_error_free(&error);
    if (!bus) {
        *why = QStringLiteral("the accessibility bus does not accept connections");
        return false;
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return true;
}

void AtspiWorker::run()
{
    GMainContext* context = m_context;
    pthread_setname_np(pthread_self(), "quillo-atspi");
    g_main_context_push_thread_default(context);
    g_atspiContext.store(context);
    bool available = false;
    bool redirected = true; // until the library is found to bypass us
    QString lastReason;

    for (;;) {
        Job job;
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                break;
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }
        if (!job) {
            // Sleeps until the bus has something for libatspi (its connections are watched by
            // this context), or post() or the end wakes the context; then hands it over.
            g_main_context_iteration(context, TRUE);
            ++m_wakeups;
            continue;
        }
        // What the bus brought meanwhile goes to libatspi before the job reads anything.
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (!available && redirected) {
            // Looked for again on every job: the bus may come up after us.
            QString why;
            available = busReachable(&why);
            if (available) {
                atspi_set_main_context(context);
                atspi_init();
                redirected = m_redirection->tookEffect();
                // Through the definition above this changes nothing; when the library binds its
                // own calls, the bus at least leaves the default context here.
                atspi_dbus_connection_setup_with_g_main(atspi_get_a11y_bus(), context);
                atspi_set_timeout(m_callTimeoutMs, m_callTimeoutMs);
                if (!redirected) {
                    // An application's own bus would be opened on the default context, which the
                    // GUI thread iterates: no reads at all, the other capture roads take over.
                    qCWarning(lcAtspi) << "accessibility reads are off: libatspi keeps its connections on the "
                                          "GUI thread's main context, which would crash Quillo";
                    available = false;
                    endLibrary(context);
                }
            } else if (why != lastReason) {
                qCWarning(lcAtspi) << "accessibility unavailable:" << why;
                lastReason = why;
            }
        }
        job(available);
    }

    if (available)
        endLibrary(context);
    g_atspiContext.store(nullptr);
    g_main_context_pop_thread_default(context);
}
