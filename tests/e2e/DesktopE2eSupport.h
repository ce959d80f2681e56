#pragma once

// The private desktop driven as a user drives it: commands run to their end in the event loop, keys
// pressed through XTest (xdotool), a window made the active one, the processes running. Qt alone:
// every end-to-end test program can use it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <functional>
#include <optional>

// Runs a command to its end (xdotool presses keys through XTest, as a user would), waiting in the
// event loop: an application may ask us for the clipboard meanwhile.
inline bool run(const QString& program, const QStringList& arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.start(program, arguments);
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// `words` as espeak-ng says them, in the fake microphone's format (48 kHz mono 16-bit), written
// under `directory`: the utterance's path, empty when a command failed.
inline QString writeUtterance(const QString& directory, const QString& words = QStringLiteral("testing one two three"))
{
    const QString spoken = directory + QStringLiteral("/spoken.wav");
    const QString utterance = directory + QStringLiteral("/utterance.wav");
    const bool written = run(QStringLiteral("espeak-ng"), {"-w", spoken, words}, 20000)
        && run(QStringLiteral("sox"), {spoken, "-r", "48000", "-c", "1", "-b", "16", utterance}, 20000);
    return written ? utterance : QString();
}

// What a command printed, once it ended with status 0; waits in the event loop.
inline std::optional<QByteArray> outputOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

inline bool xdotool(const QStringList& arguments) { return run(QStringLiteral("xdotool"), arguments); }

inline bool keys(const QStringList& names) { return run("xdotool", QStringList{"key", "--clearmodifiers"} + names); }

// Asks the window manager to make `window` the active window, as a click on it would, until
// `isActive` says it is. Asked again every few seconds: a window shown meanwhile (one of Quillo's,
// a notice) can take the focus after the request, and a loaded machine can lose one. Not xdotool's
// --sync, which waits without end for a window that never becomes active. False when the window is
// still not active after `timeoutMs`.
inline bool activateWindow(quint64 window, const std::function<bool()>& isActive, int timeoutMs = 15000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    do {
        (void)xdotool({"windowactivate", QString::number(window)});
        const int left = int(timeoutMs - elapsed.elapsed());
        if (QTest::qWaitFor(isActive, qBound(1, left, 3000)))
            return true;
    } while (elapsed.elapsed() < timeoutMs);
    return isActive();
}

// The window manager's active window (_NET_ACTIVE_WINDOW); 0 when there is none.
inline quint64 activeWindowId()
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return 0;
    }
    return process.readAllStandardOutput().trimmed().toULongLong();
}

// Makes `window` the active window, as a user's click would, and waits until the window manager
// says it is (bounded: see activateWindow()).
inline bool activate(quint64 window)
{
    return activateWindow(window, [window] { return activeWindowId() == window; });
}

// The processes whose parent is `parent` and whose command name is `name`.
inline QList<qint64> childProcesses(qint64 parent, const QString& name)
{
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.value(1).toLongLong() == parent && QString::fromUtf8(line.mid(open + 1, close - open - 1)) == name)
            children << pid;
    }
    return children;
}

inline bool processExists(qint64 pid) { return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }
