#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <memory>

// The built executable as a user starts it in a session without an X11 display: the offscreen Qt
// platform, a home of its own (private runtime folder included), no session bus, every backend
// address closed so that each request fails at once.
inline QProcessEnvironment offscreenSession(const QString& home)
{
    QDir(home).mkpath("run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
    const QString closed = "http://127.0.0.1:9"; // nothing listens
    for (const char* name :
        {"QUILLO_BACKEND_URL", "QUILLO_AUTH_URL", "QUILLO_ANALYTICS_HOST", "QUILLO_UPDATE_FEED_URL"})
        env.insert(name, closed);
    env.remove("QT_LOGGING_RULES");
    env.remove("QUILLO_TIMINGS");
    return env;
}

// One run of the executable, its stdout and stderr collected together as they come.
struct AppRun {
    QByteArray log;
    QProcess process;

    // `launcher`: a command that runs the executable (setpriv, to start it as another user).
    AppRun(const QProcessEnvironment& env, const QStringList& arguments = {}, const QStringList& launcher = {})
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { log += process.readAll(); });
        if (launcher.isEmpty())
            process.start(QUILLO_APP, arguments);
        else
            process.start(launcher.first(), launcher.mid(1) + QStringList{QUILLO_APP} + arguments);
    }
    ~AppRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool finished() const { return process.state() == QProcess::NotRunning; }
    // SIGTERM, then the whole log; true when it quit cleanly.
    bool quit()
    {
        process.terminate();
        const bool done = process.waitForFinished(10000);
        log += process.readAll();
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};
