#pragma once

#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

// What the analytics client needs from the application around it. The application plugs its own
// sources in before set-up; the defaults read Qt's application object. Safe from any thread.
namespace AnalyticsEnvironment {

// The available size of the main screen (without panels), in device-independent pixels.
using ScreenSizeProvider = std::function<std::optional<QSizeF>()>;
// Default: the primary screen of the QGuiApplication when there is one (read on the GUI thread;
// other threads see the last value read there), else none.
void setScreenSizeProvider(ScreenSizeProvider provider);
std::optional<QSizeF> screenSize();

struct AppInfo {
    std::optional<QString> name;       // "$app_name"
    std::optional<QString> version;    // "$app_version", lifecycle "version"
    std::optional<QString> build;      // "$app_build", lifecycle "build"
    std::optional<QString> identifier; // "$app_namespace"
};
// Default: QCoreApplication's name and version (the version also stands for the build) and, for
// the identifier, the reversed organisation domain followed by the application name.
void setAppInfo(const std::optional<AppInfo>& info);
AppInfo appInfo();

// Where the install/update handler remembers the last version and build it reported
// ("AnalyticsVersionKey", "AnalyticsBuildKeyV2"). Default: the application's QSettings.
struct VersionStore {
    std::function<std::optional<QString>(const QString& key)> read;
    std::function<void(const QString& key, const QString& value)> write;
    std::function<void()> sync;
};
void setVersionStore(const std::optional<VersionStore>& store);
VersionStore versionStore();

} // namespace AnalyticsEnvironment
