#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Whether the network is reachable, from the platform's network-information service.
//
// The platform reports a level (the "flags"): none until first read, then updated on every
// change. Only changes are announced: the handlers run and reachabilityChanged() is emitted on
// the notification context's thread (at once when there is none). On this platform every usable
// route counts as "wifi"; an unknown level counts as reachable; only "disconnected" is not.
class Reachability : public QObject {
    Q_OBJECT
public:
    enum class Connection { unavailable, wifi, cellular };
    enum class NetworkStatus { notReachable, reachableViaWiFi, reachableViaWWAN };
    // Mirrors QNetworkInformation::Reachability.
    enum class Level { unknown, disconnected, local, site, online };
    enum class Error { failedToCreateWithAddress, unableToSetCallback, unableToGetFlags };

    using Handler = std::function<void(Reachability&)>;
    // Reads the platform's current level; none when it cannot be read.
    using Reader = std::function<std::optional<Level>()>;
    // Installs the platform's change callback (which calls levelChanged()).
    using Subscriber = std::function<QMetaObject::Connection(Reachability&)>;

    // A monitor on the platform service for the default route; null (with the error) when no
    // network-information backend can be loaded. Call on the application's thread.
    static std::shared_ptr<Reachability> createForDefaultRoute(QObject* notificationContext, Error* error = nullptr);

    Reachability(Reader reader, Subscriber subscriber, QObject* notificationContext);
    ~Reachability() override;

    // Reads the level and starts listening; the first read is announced. An error when the
    // level cannot be read, and the notifier stays stopped.
    std::optional<Error> startNotifier();
    void stopNotifier();
    bool isNotifierRunning() const { return m_notifierRunning.load(); }

    // Safe from any thread.
    Connection connection() const;
    NetworkStatus currentStatus() const;
    static QString text(Connection connection);
    static Connection connectionFor(std::optional<Level> level);

    void setWhenReachable(Handler handler);
    void setWhenUnreachable(Handler handler);

    // The platform's change callback: stores the level and announces a change.
    void levelChanged(Level level);

signals:
    void reachabilityChanged();

private:
    std::optional<Level> level() const;
    void notifyChange();

    Reader m_reader;
    Subscriber m_subscriber;
    QPointer<QObject> m_notificationContext;
    const bool m_hasContext;
    std::atomic<int> m_level{-1}; // -1: never read
    std::atomic<bool> m_notifierRunning{false};
    QMetaObject::Connection m_platformConnection;
    mutable QMutex m_handlersLock;
    Handler m_whenReachable;
    Handler m_whenUnreachable;
};
