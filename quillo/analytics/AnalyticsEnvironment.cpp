/*
 * Holds the process-wide sources the application can plug in for screen size, app info and version
 * store, all behind one mutex, and builds Qt-based defaults when none is set. Each getter copies
 * the override out under the lock and calls it after releasing it. Because of that, a provider
 * that calls back into these functions does not block on the non-recursive mutex. The default
 * screen size is read only on the GUI thread and cached for the others.
 */
#include "AnalyticsEnvironment.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSettings>
#include <QSize>
#include <QThread>
#include <algorithm>

namespace {

QMutex g_lock;
AnalyticsEnvironment::ScreenSizeProvider g_screenProvider;
std::optional<AnalyticsEnvironment::AppInfo> g_appInfo;
std::optional<AnalyticsEnvironment::VersionStore> g_versionStore;
// Last size read on the GUI thread; other threads return this, so it stays none until the GUI
// thread has asked at least once.
std::optional<QSizeF> g_lastScreenSize;

// Reads the primary screen through Qt's meta-object system, so this library needs no QtGui link:
// QGuiApplication::primaryScreen and QScreen::availableSize are both properties.
std::optional<QSizeF> primaryScreenSize()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication"))
        return std::nullopt;
    // Properties of GUI objects are read only on their own thread; off it, the cached value is
    // returned instead.
    if (QThread::currentThread() != app->thread()) {
        QMutexLocker lock(&g_lock);
        return g_lastScreenSize;
    }
    const QObject* screen = app->property("primaryScreen").value<QObject*>();
    std::optional<QSizeF> size;
    if (screen) {
        const QSize available = screen->property("availableSize").toSize();
        if (available.isValid())
            size = QSizeF(available);
    }
    // Stored even when none, so a screen that disappears also clears what other threads see.
    QMutexLocker lock(&g_lock);
    g_lastScreenSize = size;
    return size;
}

std::optional<QString> nonEmpty(const QString& text) { return text.isEmpty() ? std::nullopt : std::optional(text); }

} // namespace

namespace AnalyticsEnvironment {

void setScreenSizeProvider(ScreenSizeProvider provider)
{
    QMutexLocker lock(&g_lock);
    g_screenProvider = std::move(provider);
}

std::optional<QSizeF> screenSize()
{
    ScreenSizeProvider provider;
    {
        QMutexLocker lock(&g_lock);
        provider = g_screenProvider;
    }
    // An installed provider replaces the Qt lookup entirely, including its caching.
    return provider ? provider() : primaryScreenSize();
}

void setAppInfo(const std::optional<AppInfo>& info)
{
    QMutexLocker lock(&g_lock);
    g_appInfo = info;
}

AppInfo appInfo()
{
    {
        QMutexLocker lock(&g_lock);
        if (g_appInfo)
            return *g_appInfo;
    }
    AppInfo info;
    info.name = nonEmpty(QCoreApplication::applicationName());
    info.version = nonEmpty(QCoreApplication::applicationVersion());
    // QCoreApplication offers no separate build number, so the build repeats the version.
    info.build = info.version;
    if (info.name) {
        // Domain pieces are reversed and the name appended: domain "example.com" and name "Quillo"
        // give "com.example.Quillo"; an empty domain leaves just "Quillo", and SkipEmptyParts
        // drops empty pieces such as a trailing dot.
        QStringList domain = QCoreApplication::organizationDomain().split(QLatin1Char('.'), Qt::SkipEmptyParts);
        std::reverse(domain.begin(), domain.end());
        domain.append(*info.name);
        info.identifier = domain.join(QLatin1Char('.'));
    }
    return info;
}

void setVersionStore(const std::optional<VersionStore>& store)
{
    QMutexLocker lock(&g_lock);
    g_versionStore = store;
}

VersionStore versionStore()
{
    {
        QMutexLocker lock(&g_lock);
        if (g_versionStore)
            return *g_versionStore;
    }
    VersionStore store;
    store.read = [](const QString& key) -> std::optional<QString> {
        const QVariant value = QSettings().value(key);
        // Only a stored string counts; no value or a value of any other type reads as none.
        return value.typeId() == QMetaType::QString ? std::optional(value.toString()) : std::nullopt;
    };
    // Each call builds a fresh QSettings from the application's organisation and name, so there is
    // no object to share between threads.
    store.write = [](const QString& key, const QString& value) { QSettings().setValue(key, value); };
    store.sync = [] { QSettings().sync(); };
    return store;
}

} // namespace AnalyticsEnvironment
