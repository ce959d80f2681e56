/*
 * Collects the properties attached to every analytics event. staticContext computes the
 * application, device and system fields once under a mutex, then returns copies of the cached
 * object. dynamicContext rebuilds the screen, library, locale, time zone and network fields on
 * every call. Version texts are cut down to three numbers, and the manufacturer comes from the
 * first line of a small system file.
 */
#include "AnalyticsContext.h"

#include "AnalyticsEnvironment.h"
#include "AnalyticsFiles.h"
#include "AnalyticsLog.h"
#include "Reachability.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

namespace {

// Small system files only; never blocks on something that is not a regular file.
QString firstLineOf(const QString& path)
{
    // Reads at most 4096 bytes, and any outcome other than a successful read gives an empty
    // string.
    const analytics::FileRead file = analytics::readRegularFile(path, 4096);
    if (file.outcome != analytics::FileRead::Outcome::read)
        return {};
    // Without a newline, indexOf returns -1 and left(-1) keeps the whole data, so a one-line file
    // without a line break is taken whole.
    return QString::fromUtf8(file.data.left(file.data.indexOf('\n'))).trimmed();
}

} // namespace

AnalyticsContext::AnalyticsContext(std::shared_ptr<Reachability> reachability)
    : m_reachability(std::move(reachability))
{
}

QString AnalyticsContext::deviceManufacturer(const QString& vendorFile)
{
    const QString vendor = firstLineOf(vendorFile);
    return vendor.isEmpty() ? QLatin1String(kUnknownManufacturer) : vendor;
}

QString AnalyticsContext::threePartVersion(const QString& text)
{
    // Anchored at the start, with the minor and patch parts optional, and each part is passed
    // through a number. So "22.04 LTS" gives "22.4.0", "6.5.0-arch1" gives "6.5.0", and "rolling"
    // gives an empty string. A part too large for an unsigned 64-bit number becomes 0.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(text);
    if (!match.hasMatch())
        return {};
    QStringList parts;
    for (int i = 1; i <= 3; ++i)
        parts.append(
            match.capturedLength(i) > 0 ? QString::number(match.captured(i).toULongLong()) : QStringLiteral("0"));
    return parts.join(QLatin1Char('.'));
}

QJsonObject AnalyticsContext::computeStatic()
{
    QJsonObject context;
    const AnalyticsEnvironment::AppInfo app = AnalyticsEnvironment::appInfo();
    if (app.name)
        context.insert(QStringLiteral("$app_name"), *app.name);
    if (app.version)
        context.insert(QStringLiteral("$app_version"), *app.version);
    if (app.build)
        context.insert(QStringLiteral("$app_build"), *app.build);
    if (app.identifier)
        context.insert(QStringLiteral("$app_namespace"), *app.identifier);

    // The firmware's vendor name stands for the manufacturer; always sent.
    context.insert(QStringLiteral("$device_manufacturer"), deviceManufacturer());
    // "$device_model" holds the CPU architecture name, such as "x86_64".
    context.insert(QStringLiteral("$device_model"), QSysInfo::currentCpuArchitecture());
    const QString hostName = QSysInfo::machineHostName();
    if (!hostName.isEmpty())
        context.insert(QStringLiteral("$device_name"), hostName);

    context.insert(QStringLiteral("$os_name"), QSysInfo::prettyProductName());
    // Falls back to the kernel version when the product version has no leading number, and to
    // "0.0.0" when neither has one.
    QString version = threePartVersion(QSysInfo::productVersion());
    if (version.isEmpty())
        version = threePartVersion(QSysInfo::kernelVersion());
    context.insert(QStringLiteral("$os_version"), version.isEmpty() ? QStringLiteral("0.0.0") : version);
    context.insert(QStringLiteral("$device_type"), QStringLiteral("Desktop"));
    return context;
}

QJsonObject AnalyticsContext::staticContext() const
{
    QMutexLocker lock(&m_staticLock);
    // Computed on the first call only; the lock keeps concurrent first calls from computing it
    // twice.
    if (!m_static)
        m_static = computeStatic();
    return *m_static;
}

QJsonObject AnalyticsContext::dynamicContext() const
{
    QJsonObject context;
    if (const std::optional<QSizeF> screen = AnalyticsEnvironment::screenSize()) {
        // Each size is rounded to single precision before it is stored as a JSON number.
        context.insert(QStringLiteral("$screen_width"), double(float(screen->width())));
        context.insert(QStringLiteral("$screen_height"), double(float(screen->height())));
    }
    context.insert(QStringLiteral("$lib"), QLatin1String(analyticsLibraryName));
    context.insert(QStringLiteral("$lib_version"), QLatin1String(analyticsLibraryVersion));
    const QLocale locale;
    // The locale is left out for the C locale and for an unspecified language.
    if (locale.language() != QLocale::AnyLanguage && locale.language() != QLocale::C)
        context.insert(QStringLiteral("$locale"), QLocale::languageToCode(locale.language()));
    // Per event: the user may travel or change the zone while the application runs.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // An empty zone id is sent as "UTC".
    context.insert(QStringLiteral("$timezone"), zone.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(zone));
    if (m_reachability) {
        context.insert(QStringLiteral("$network_wifi"), m_reachability->connection() == Reachability::Connection::wifi);
        // When a reachability source exists, "$network_cellular" is always false. Without one,
        // both network fields are absent.
        context.insert(QStringLiteral("$network_cellular"), false);
    }
    return context;
}
