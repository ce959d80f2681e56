#pragma once

#include <QString>
#include <QUrl>

// Where the services are and which keys identify us: build-time values, each overridable by a
// QUILLO_* environment variable (how tests and the local stand-in backend are wired in).
namespace AppConfig {
QString version();
QString buildNumber();
QUrl backendUrl();      // QUILLO_BACKEND_URL
QUrl authUrl();         // QUILLO_AUTH_URL
QString authKey();      // QUILLO_AUTH_KEY
QUrl analyticsHost();   // QUILLO_ANALYTICS_HOST
QString analyticsKey(); // QUILLO_ANALYTICS_KEY
QUrl updateFeedUrl();   // QUILLO_UPDATE_FEED_URL; empty: no update checks
QUrl websiteUrl();      // QUILLO_WEBSITE_URL
// The helper program `name` that Quillo starts: beside the executable (a build tree), else in the
// installed helpers' folder (libexec/quillo beside bin). Empty when neither is executable.
// `executableFolder` defaults to the running executable's.
QString helperExecutable(const QString& name, const QString& executableFolder = QString());
// The module `name` that Quillo loads, looked up in the same two places: a readable file is enough
// (libraries are installed without the executable bit).
QString helperLibrary(const QString& name, const QString& executableFolder = QString());
// A path below the backend URL, keeping any path prefix the base carries.
QUrl backendEndpoint(const QString& path);
}
