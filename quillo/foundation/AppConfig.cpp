/*
 * Supplies the application's settings and helper paths. Each setting comes from its environment
 * variable when that is non-empty, and otherwise from a value built into the program. Values are
 * read again on every call. Backend endpoints are joined onto the backend URL's path. Helper
 * programs and libraries are looked up beside the executable first, then in the installed helpers
 * folder.
 */
#include "AppConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString setting(const char* variable, const char* builtIn)
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    // A variable that is set but empty counts as unset.
    return fromEnvironment.isEmpty() ? QString::fromUtf8(builtIn) : fromEnvironment;
}

QUrl joined(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path();
    if (basePath.endsWith('/'))
        basePath.chop(1);
    // Exactly one slash joins the two parts. A base path of "/api/" with "users" or "/users" gives
    // "/api/users".
    url.setPath(basePath + (path.startsWith('/') ? path : '/' + path));
    return url;
}

// Beside the executable first, then in the installed helpers' folder: the first regular file that
// `usable` accepts.
QString helperFile(const QString& name, const QString& executableFolder, bool (*usable)(const QFileInfo&))
{
    // An empty folder argument means the running application's own folder.
    const QDir home(executableFolder.isEmpty() ? QCoreApplication::applicationDirPath() : executableFolder);
    for (const QString& candidate :
        {home.filePath(name), home.filePath(QStringLiteral(QUILLO_HELPERS_FROM_BIN "/") + name)}) {
        const QFileInfo file(candidate);
        // Only a regular file counts, and the path returned is absolute and cleaned.
        if (file.isFile() && usable(file))
            return QDir::cleanPath(file.absoluteFilePath());
    }
    // When no candidate is usable, the result is an empty string.
    return {};
}

} // namespace

namespace AppConfig {

QString version() { return QStringLiteral(QUILLO_VERSION); }
QString buildNumber() { return QStringLiteral("1"); }
QUrl backendUrl() { return QUrl(setting("QUILLO_BACKEND_URL", QUILLO_DEFAULT_BACKEND_URL)); }
QUrl authUrl() { return QUrl(setting("QUILLO_AUTH_URL", QUILLO_DEFAULT_AUTH_URL)); }
QString authKey() { return setting("QUILLO_AUTH_KEY", QUILLO_DEFAULT_AUTH_KEY); }
QUrl analyticsHost() { return QUrl(setting("QUILLO_ANALYTICS_HOST", QUILLO_DEFAULT_ANALYTICS_HOST)); }
QString analyticsKey() { return setting("QUILLO_ANALYTICS_KEY", QUILLO_DEFAULT_ANALYTICS_KEY); }
QUrl updateFeedUrl() { return QUrl(setting("QUILLO_UPDATE_FEED_URL", QUILLO_DEFAULT_UPDATE_FEED_URL)); }
QUrl websiteUrl() { return QUrl(setting("QUILLO_WEBSITE_URL", QUILLO_DEFAULT_WEBSITE_URL)); }
QUrl backendEndpoint(const QString& path) { return joined(backendUrl(), path); }

QString helperExecutable(const QString& name, const QString& executableFolder)
{
    // A helper program must also be executable.
    return helperFile(name, executableFolder, [](const QFileInfo& file) { return file.isExecutable(); });
}

QString helperLibrary(const QString& name, const QString& executableFolder)
{
    // A helper library only needs to be readable.
    return helperFile(name, executableFolder, [](const QFileInfo& file) { return file.isReadable(); });
}

} // namespace AppConfig
