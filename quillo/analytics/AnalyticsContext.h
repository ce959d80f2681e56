#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

class Reachability;

// The environment properties every event carries: a static part about the application, the
// device and the system (computed once), and a dynamic part about the screen, the library, the
// locale, the time zone and the network (computed per event).
class AnalyticsContext {
public:
    explicit AnalyticsContext(std::shared_ptr<Reachability> reachability);

    QJsonObject staticContext() const;
    QJsonObject dynamicContext() const;

    // "$os_version": three numbers from a version text, zeros filling what is missing.
    static QString threePartVersion(const QString& text);
    // "$device_manufacturer": the first line of the firmware's vendor file, or kUnknownManufacturer
    // when it cannot be read or is blank.
    static QString deviceManufacturer(const QString& vendorFile = QStringLiteral("/sys/class/dmi/id/sys_vendor"));
    static constexpr char kUnknownManufacturer[] = "Unknown";

private:
    static QJsonObject computeStatic();

    std::shared_ptr<Reachability> m_reachability;
    mutable QMutex m_staticLock;
    mutable std::optional<QJsonObject> m_static;
};
