#include "AtspiWorker.h"
#include "Logging.h"

#include <QLoggingCategory>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <chrono>
#include <cstdlib>

namespace {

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

AtspiWorker::AtspiWorker(int callTimeoutMs)
    : m_callTimeoutMs(callTimeoutMs)
{
}

AtspiWorker::~AtspiWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AtspiWorker::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread(&AtspiWorker::run, this);
    }
    m_wake.notify_one();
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
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool available = false;
    QString lastReason;

    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // Wake now and then to hand the bus's queued signals to libatspi, so they do not pile up.
            m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit)
                break;
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (!job)
            continue;
        if (!available) {
            // Looked for again on every job: the bus may come up after us.
            QString why;
            available = busReachable(&why);
            if (available) {
                atspi_set_main_context(context);
                atspi_init();
                atspi_set_timeout(m_callTimeoutMs, m_callTimeoutMs);
            } else if (why != lastReason) {
                qCWarning(lcAtspi) << "accessibility unavailable:" << why;
                lastReason = why;
            }
        }
        job(available);
    }

    if (available)
        atspi_exit();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}
