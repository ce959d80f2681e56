/*
 * Tracks whether the network is reachable. It reads a level through a reader function and listens
 * for changes through a subscriber function. createForDefaultRoute builds both on
 * QNetworkInformation. startNotifier subscribes, reads once and reports that first level.
 * levelChanged stores the level atomically and announces only a real change. An announcement picks
 * the reachable or unreachable handler under a lock, runs it, then emits the signal. This happens
 * at once when no context was given, or queued onto the context's thread otherwise. A missing or
 * disconnected level counts as unavailable; every other level counts as wifi.
 */
#include "Reachability.h"

#include <QNetworkInformation>

std::shared_ptr<Reachability> Reachability::createForDefaultRoute(QObject* notificationContext, Error* error)
{
    // The default backend is loaded only when no instance exists yet.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        if (error)
            *error = Error::failedToCreateWithAddress;
        return nullptr;
    }
    const Reader reader = []() -> std::optional<Level> {
        const QNetworkInformation* info = QNetworkInformation::instance();
        if (!info)
            return std::nullopt;
        // The cast assumes Level lists its values in the same order as
        // QNetworkInformation::Reachability.
        return Level(int(info->reachability()));
    };
    const Subscriber subscriber = [](Reachability& monitor) {
        // The monitor is the receiver, so the connection ends when the monitor is destroyed.
        return QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, &monitor,
            [&monitor](QNetworkInformation::Reachability level) { monitor.levelChanged(Level(int(level))); });
    };
    return std::make_shared<Reachability>(reader, subscriber, notificationContext);
}

Reachability::Reachability(Reader reader, Subscriber subscriber, QObject* notificationContext)
    : m_reader(std::move(reader))
    , m_subscriber(std::move(subscriber))
    , m_notificationContext(notificationContext)
    , m_hasContext(notificationContext != nullptr)
{
}

Reachability::~Reachability() { stopNotifier(); }

std::optional<Reachability::Error> Reachability::startNotifier()
{
    // Starting twice does nothing.
    if (m_notifierRunning.load())
        return std::nullopt;
    if (m_subscriber) {
        m_platformConnection = m_subscriber(*this);
        // An invalid connection means the callback could not be installed.
        if (!m_platformConnection) {
            stopNotifier();
            return Error::unableToSetCallback;
        }
    }
    // A monitor without a reader is treated like one whose read failed.
    const std::optional<Level> read = m_reader ? m_reader() : std::nullopt;
    if (!read) {
        stopNotifier();
        return Error::unableToGetFlags;
    }
    // The stored level starts at -1, so the first successful read always differs from it and is
    // announced. A restart that reads the same level as before is not announced.
    m_notifierRunning.store(true);
    levelChanged(*read);
    return std::nullopt;
}

void Reachability::stopNotifier()
{
    if (m_platformConnection)
        QObject::disconnect(m_platformConnection);
    m_platformConnection = {};
    m_notifierRunning.store(false);
}

std::optional<Reachability::Level> Reachability::level() const
{
    const int stored = m_level.load();
    return stored < 0 ? std::nullopt : std::optional<Level>(Level(stored));
}

Reachability::Connection Reachability::connectionFor(std::optional<Level> level)
{
    // Unknown, local, site and online all map to wifi. The cellular value is never produced here.
    if (!level || *level == Level::disconnected)
        return Connection::unavailable;
    return Connection::wifi;
}

Reachability::Connection Reachability::connection() const { return connectionFor(level()); }

Reachability::NetworkStatus Reachability::currentStatus() const
{
    switch (connection()) {
    case Connection::wifi:
        return NetworkStatus::reachableViaWiFi;
    case Connection::cellular:
        return NetworkStatus::reachableViaWWAN;
    case Connection::unavailable:
        break;
    }
    return NetworkStatus::notReachable;
}

QString Reachability::text(Connection connection)
{
    switch (connection) {
    case Connection::wifi:
        return QStringLiteral("WiFi");
    case Connection::cellular:
        return QStringLiteral("Cellular");
    case Connection::unavailable:
        break;
    }
    return QStringLiteral("No Connection");
}

void Reachability::setWhenReachable(Handler handler)
{
    QMutexLocker lock(&m_handlersLock);
    m_whenReachable = std::move(handler);
}

void Reachability::setWhenUnreachable(Handler handler)
{
    QMutexLocker lock(&m_handlersLock);
    m_whenUnreachable = std::move(handler);
}

void Reachability::levelChanged(Level level)
{
    const int previous = m_level.exchange(int(level));
    if (previous != int(level))
        notifyChange();
}

void Reachability::notifyChange()
{
    // A queued announcement can run after the monitor is gone, and the guard then drops it.
    const auto announce = [self = QPointer<Reachability>(this)] {
        if (!self)
            return;
        Handler handler;
        {
            QMutexLocker lock(&self->m_handlersLock);
            // The handler is copied under the lock and called outside it, so a handler can replace
            // the handlers without deadlocking.
            handler = self->connection() == Connection::unavailable ? self->m_whenUnreachable : self->m_whenReachable;
        }
        if (handler)
            handler(*self);
        emit self->reachabilityChanged();
    };
    // Without a context, the announcement runs on the calling thread. If a context was given but
    // has since been destroyed, the announcement is dropped.
    if (!m_hasContext)
        return announce();
    if (m_notificationContext)
        QMetaObject::invokeMethod(m_notificationContext, announce, Qt::QueuedConnection);
}
