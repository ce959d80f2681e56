#pragma once

// The built application under test on the private desktop: started against the stand-in backend
// with a configuration of its own, watched through its log (stderr) and its windows on the X
// server, and driven with xdotool as a user would. QUILLO_APP is the executable's path; the
// environment variable QUILLO_E2E_APP names another (an installed Quillo, tests/package).
#include "ScreenE2eSupport.h"
#include "StandinProcess.h"
#include "TextE2eSupport.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

// The application's executable: the built one, or the one QUILLO_E2E_APP names.
inline QString appUnderTest()
{
    const QString chosen = qEnvironmentVariable("QUILLO_E2E_APP");
    return chosen.isEmpty() ? QStringLiteral(QUILLO_APP) : chosen;
}

class QuilloUnderTest {
public:
    QuilloUnderTest()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
            [this] { m_log += m_process.readAllStandardError(); });
    }
    ~QuilloUnderTest() { stop(); }

    // Starts the application with its settings, data and cache under `home`, talking to the
    // stand-in for every hosted service; waits for its ready line. `arguments` are the command
    // line's (a link, as the desktop starts Quillo for one).
    bool start(const QString& home, const StandinProcess& services, const QProcessEnvironment& extra = {},
        const QStringList& arguments = {})
    {
        const qsizetype from = mark();
        return begin(home, services, extra, arguments) && waitForLog("Quillo ready in", from, 30000);
    }
    // start() without waiting for the ready line: for what a start shows before it.
    bool begin(const QString& home, const StandinProcess& services, const QProcessEnvironment& extra = {},
        const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_DATA_HOME", home + "/data");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        environment.insert("QT_LOGGING_RULES", "qt.webenginecontext=false");
        environment.insert(services.serviceEnvironment());
        environment.insert(extra);
        // Another Quillo finds its helpers and module on its own, as it does once installed.
        if (appUnderTest() != QStringLiteral(QUILLO_APP)) {
            for (const char* helper : {"QUILLO_AUDIO_MODULE", "QUILLO_AUDIO_PROBE", "QUILLO_EDITOR"})
                environment.remove(QString::fromLatin1(helper));
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_arguments = arguments;
        launch();
        return m_process.waitForStarted(10000);
    }
    // A program that starts the application, given its path and arguments after `launcher`'s own
    // (a private mount namespace with a read-only settings folder, say); empty: started directly.
    void setLauncher(const QStringList& launcher) { m_launcher = launcher; }
    // The same start again (after stop()), with the log kept.
    bool restart()
    {
        stop();
        const qsizetype from = mark();
        m_arguments.clear();
        launch();
        return m_process.waitForStarted(10000) && waitForLog("Quillo ready in", from, 30000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }

    // A position in the log: what is written later can be waited for and read.
    qsizetype mark() const { return m_log.size(); }
    QString logSince(qsizetype from) const { return QString::fromUtf8(m_log.mid(from)); }
    bool logged(const QString& text, qsizetype from) const { return logSince(from).contains(text); }
    bool waitForLog(const QString& text, qsizetype from, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return logged(text, from) || !isRunning(); }, timeoutMs) && logged(text, from);
    }
    // The process's state and the log's last lines, for failure messages (QtTest cuts long ones:
    // dumpLog() prints more).
    QString tail(int lines = 8) const
    {
        const QStringList all = QString::fromUtf8(m_log).split('\n');
        QString state = QStringLiteral("running");
        if (!isRunning())
            state = QStringLiteral("ended (%1, code %2)")
                        .arg(m_process.exitStatus() == QProcess::CrashExit ? "crashed" : "exited")
                        .arg(m_process.exitCode());
        return "\n--- quillo " + state + "; its log's last lines:\n" + all.mid(qMax(0, all.size() - lines)).join('\n');
    }
    void dumpLog(qsizetype from) const
    {
        qInfo("--- quillo's log meanwhile:");
        for (const QString& line : logSince(from).split('\n'))
            qInfo().noquote() << line;
    }

    QList<ShownWindow> windows() const { return shownWindows(pid()); }
    // A window shown after `before` was taken that `accept` takes, once there is one.
    std::optional<ShownWindow> waitForNewWindow(const QList<ShownWindow>& before,
        const std::function<bool(const QRect&)>& accept, int timeoutMs = 10000) const
    {
        std::optional<ShownWindow> found;
        (void)QTest::qWaitFor(
            [&] {
            for (const ShownWindow& window : windows()) {
                const bool old = std::any_of(before.begin(), before.end(),
                    [&](const ShownWindow& w) { return w.id == window.id; });
                if (!old && accept(window.rect)) {
                    found = window;
                    return true;
                }
            }
            return false;
            },
            timeoutMs);
        return found;
    }
    bool waitUntilGone(quint64 window, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor(
            [&] {
            const QList<ShownWindow> shown = windows();
            return std::none_of(shown.begin(), shown.end(), [&](const ShownWindow& w) { return w.id == window; });
            },
            timeoutMs);
    }

private:
    void launch()
    {
        if (m_launcher.isEmpty())
            m_process.start(appUnderTest(), m_arguments);
        else
            m_process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{appUnderTest()} + m_arguments);
    }

    QProcess m_process;
    QByteArray m_log;
    QStringList m_launcher;
    QStringList m_arguments;
};

// Quillo's windows told apart by their shapes and places on the screen.
namespace shape {
// The picker near the top of the screen, about the middle (reply mode starts low, a notice goes to
// a corner).
inline bool picker(const QRect& rect)
{
    const QRect screen = screenRect();
    return rect.width() >= 250 && rect.width() <= 600 && rect.height() >= 80 && rect.top() < screen.height() / 3
        && qAbs(rect.center().x() - screen.center().x()) < screen.width() / 10;
}
// The dictation display: low, in the middle.
inline bool display(const QRect& rect)
{
    const QRect screen = screenRect();
    return rect.height() <= 80 && rect.top() > screen.center().y()
        && qAbs(rect.center().x() - screen.center().x()) < 40;
}
inline bool onboarding(const QRect& rect) { return rect.width() == 520 && rect.height() == 520; }
inline bool promptEditor(const QRect& rect) { return rect.width() >= 900 && rect.height() >= 600; }
// The window that says the sign-in worked.
inline bool signInSuccess(const QRect& rect) { return rect.width() == 480 && rect.height() == 440; }
} // namespace shape

// The window of Quillo's icon docked in the tray host.
inline quint64 trayIcon()
{
    const std::optional<QByteArray> icon = outputOf("bash",
        {"-c", ". \"$1\"; tray_icon_of Quillo", "-", QUILLO_E2E_LIB});
    return icon ? icon->trimmed().toULongLong(nullptr, 0) : 0;
}

// The tray menu's item `upsFromTheEnd` up from its end (Quit is 1), chosen by keyboard: true once
// the application logs `shownLog` after it.
inline bool chooseInTrayMenu(QuilloUnderTest& app, int upsFromTheEnd,
    const QString& shownLog = QStringLiteral("Showing"))
{
    const quint64 icon = trayIcon();
    if (icon == 0) {
        qWarning("no Quillo icon in the tray host");
        return false;
    }
    // The menu is built again a second after start, closing one that is open then: click again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QList<ShownWindow> before = app.windows();
        if (!xdotool({"mousemove", "--window", QString::number(icon), "11", "11", "click", "1"}))
            return false;
        if (!app.waitForNewWindow(
                before, [](const QRect&) { return true; }, 5000))
            continue;
        const qsizetype mark = app.mark();
        if (!keys(QStringList(upsFromTheEnd, QStringLiteral("Up")) << QStringLiteral("Return")))
            return false;
        if (app.waitForLog(shownLog, mark, 5000))
            return true;
    }
    return false;
}

// "Prompt editor" from the tray menu: the editor (a new window, or the open one brought forward)
// once it is the active window and painted. Nothing, with the reason in the log, when it never is.
inline std::optional<ShownWindow> openPromptEditorFromTray(QuilloUnderTest& app)
{
    std::optional<ShownWindow> editor;
    for (int attempt = 0; attempt < 2 && !editor; ++attempt) {
        // From the end: Quit, Check for Updates…, Submit feedback, Open Website, Follow on X,
        // Onboarding, Vocabulary, Prompt editor.
        if (!chooseInTrayMenu(app, 8, QStringLiteral("Showing promptEditorWindow")))
            continue;
        (void)QTest::qWaitFor(
            [&] {
            const quint64 active = activeWindowId();
            for (const ShownWindow& window : app.windows()) {
                if (shape::promptEditor(window.rect) && window.id == active)
                    editor = window;
            }
            return editor.has_value();
            },
            5000);
    }
    if (!editor) {
        qWarning().noquote() << "no prompt editor from the tray menu" << app.tail();
        return std::nullopt;
    }
    // The detail takes the keyboard on its first turn on screen: keys go in once it is painted.
    if (!waitForStillPicture(editor->rect)) {
        qWarning("the prompt editor's picture did not hold still");
        return std::nullopt;
    }
    return editor;
}

// What the tests put on the clipboard first, to see that Quillo gives it back.
inline const QString kUsersClipboard = QStringLiteral("what the user had copied");

// The stand-in's rewrite: trimmed, first letter capitalised, a final full stop.
inline QString standinRewrite(const QString& text)
{
    QString result = text.trimmed();
    result[0] = result[0].toUpper();
    return result.endsWith('.') ? result : result + '.';
}

// Length of a notice as the application logs it (it never logs the text).
inline QString noticeLogLine(const QString& notice)
{
    return QStringLiteral("Notice shown, %1 characters").arg(notice.size());
}

// Reply mode and the onboarding start the web editor: Chromium's sandbox refuses to start as root
// (test machines). No GPU under Xvfb: on a busy machine Chromium's software GPU process may fail to
// start and leave the preview blank; rasterise in the renderer instead. Never set in the product.
inline QProcessEnvironment webEngineEnvironment()
{
    QProcessEnvironment environment;
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    return environment;
}

// The start every application test shares: its private home, the stand-in for the hosted
// services, and the desktop's windows through `platform`. False, with the reason, when one is missing.
inline bool startServicesAndDesktop(const QTemporaryDir& home, StandinProcess& standin,
    std::unique_ptr<TextPlatform>& platform)
{
    if (!home.isValid()) {
        qWarning() << "no private home";
        return false;
    }
    if (!standin.start()) {
        qWarning().noquote() << "the stand-in did not start:" << standin.errorString();
        return false;
    }
    platform = std::make_unique<TextPlatform>();
    if (!platform->windows->isAvailable()) {
        qWarning().noquote() << "no window system:" << platform->windows->errorString();
        return false;
    }
    return true;
}

// A failed case leaves the application's log since `caseStart` and a screenshot behind.
inline void reportFailedCase(const QuilloUnderTest& app, qsizetype caseStart)
{
    if (!QTest::currentTestFailed())
        return;
    app.dumpLog(caseStart);
    screenshot(QStringLiteral("failed-") + QTest::currentTestFunction());
}

// A case that failed half-way may leave the picker open, and it would take the next case's keys:
// Escape closes it; one still open after `timeoutMs` has the keyboard lost, and the application
// starts again. False when that start failed.
inline bool closePickersLeftOpen(QuilloUnderTest& app, int timeoutMs)
{
    for (const ShownWindow& window : app.windows()) {
        if (!shape::picker(window.rect))
            continue;
        (void)keys({"Escape"});
        if (!app.waitUntilGone(window.id, timeoutMs) && !app.restart())
            return false;
    }
    return true;
}

// The dictation display of the application under test is shown.
inline bool dictationDisplayShown(const QuilloUnderTest& app)
{
    const QList<ShownWindow> shown = app.windows();
    return std::any_of(shown.begin(), shown.end(), [](const ShownWindow& w) { return shape::display(w.rect); });
}
