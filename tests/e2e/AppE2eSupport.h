#pragma once

// The built application under test on the private desktop: started against the stand-in backend
// with a configuration of its own, watched through its log (stderr) and its windows on the X
// server, and driven with xdotool as a user would. QUILLO_APP is the executable's path; the
// environment variable QUILLO_E2E_APP names another (an installed Quillo, tests/package).
#include "TextE2eSupport.h"
#include "StandinProcess.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <xcb/xcb.h>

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

struct ShownWindow {
    quint64 id = 0;
    QRect rect; // in root coordinates
};

// The mapped windows of a process, found by their _NET_WM_PID, with their places on the screen.
// One pipelined walk of the window tree over a connection of its own (xcb: no process-wide error
// handler to disturb, a window that vanishes meanwhile is just an error reply).
inline QList<ShownWindow> shownWindows(qint64 pid)
{
    static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    QList<ShownWindow> found;
    if (!connection || xcb_connection_has_error(connection))
        return found;
    static const xcb_atom_t pidAtom = [] {
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QList<xcb_window_t> level{root};
    for (int depth = 0; depth < 5 && !level.isEmpty(); ++depth) {
        QList<xcb_query_tree_cookie_t> trees;
        for (const xcb_window_t window : level)
            trees << xcb_query_tree(connection, window);
        QList<xcb_window_t> children;
        for (const xcb_query_tree_cookie_t cookie : trees) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, cookie, nullptr);
            if (!tree)
                continue;
            const xcb_window_t* ids = xcb_query_tree_children(tree);
            children.append(QList<xcb_window_t>(ids, ids + xcb_query_tree_children_length(tree)));
            free(tree);
        }
        QList<xcb_get_window_attributes_cookie_t> attributes;
        QList<xcb_get_property_cookie_t> pids;
        QList<xcb_get_geometry_cookie_t> geometries;
        QList<xcb_translate_coordinates_cookie_t> places;
        for (const xcb_window_t window : children) {
            attributes << xcb_get_window_attributes(connection, window);
            pids << xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
            geometries << xcb_get_geometry(connection, window);
            places << xcb_translate_coordinates(connection, window, root, 0, 0);
        }
        level.clear();
        for (qsizetype i = 0; i < children.size(); ++i) {
            xcb_get_window_attributes_reply_t* attribute = xcb_get_window_attributes_reply(connection, attributes[i],
                nullptr);
            xcb_get_property_reply_t* property = xcb_get_property_reply(connection, pids[i], nullptr);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometries[i], nullptr);
            xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(connection, places[i], nullptr);
            if (attribute && attribute->map_state == XCB_MAP_STATE_VIEWABLE) {
                level << children[i]; // an unmapped window hides its whole subtree
                const bool ours = property && xcb_get_property_value_length(property) == 4
                    && *static_cast<const quint32*>(xcb_get_property_value(property)) == quint32(pid);
                if (ours && geometry && place)
                    found.append({children[i], QRect(place->dst_x, place->dst_y, geometry->width, geometry->height)});
            }
            free(attribute);
            free(property);
            free(geometry);
            free(place);
        }
    }
    return found;
}

// A window's 32-bit CARDINAL property; nothing when it has none.
inline std::optional<quint32> cardinalProperty(quint64 window, const QByteArray& name)
{
    static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
    const xcb_atom_t property = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atom);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, xcb_window_t(window), property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<quint32> value;
    if (reply && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<const quint32*>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

inline QRect screenRect() { return QGuiApplication::primaryScreen()->geometry(); }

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

// What the tests put on the clipboard first, to see that Quillo gives it back.
inline const QString kUsersClipboard = QStringLiteral("what the user had copied");

// The stand-in's rewrite: trimmed, first letter capitalised, a final full stop.
inline QString standinRewrite(const QString& text)
{
    QString result = text.trimmed();
    result[0] = result[0].toUpper();
    return result.endsWith('.') ? result : result + '.';
}

// Speech was heard in little-endian 16-bit audio (a 100 ms stretch louder than a room), and has
// been over for half a second.
inline bool speechHeardAndOver(const QByteArray& pcm, int rate)
{
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype count = pcm.size() / 2, window = rate / 10;
    qsizetype windows = 0, lastLoud = -1;
    for (qsizetype start = 0; window > 0 && start + window <= count; start += window, ++windows) {
        double sum = 0;
        for (qsizetype i = start; i < start + window; ++i) {
            const double v = qFromLittleEndian(samples[i]);
            sum += v * v;
        }
        if (std::sqrt(sum / double(window)) > 500)
            lastLoud = windows;
    }
    return lastLoud >= 0 && windows - 1 - lastLoud >= 5;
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

// A screenshot of the whole desktop, kept only when QUILLO_E2E_SCREENSHOTS names a directory.
inline void screenshot(const QString& name)
{
    const QString directory = qEnvironmentVariable("QUILLO_E2E_SCREENSHOTS");
    if (!directory.isEmpty() && QDir().mkpath(directory))
        run(QStringLiteral("import"), {"-window", "root", QDir(directory).filePath(name + QStringLiteral(".png"))});
}

// The centre of the blue pixels (a copy button) inside `area` of the screen, if any.
inline std::optional<QPoint> blueButtonIn(const QRect& area)
{
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    qint64 sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 180 && c.blue() > c.red() + 100 && c.blue() > c.green() + 40) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    if (count < 200)
        return std::nullopt;
    return area.topLeft() + QPoint(int(sumX / count), int(sumY / count));
}

// Where `locate` finds a control once that place has held (within a pixel) for `holdMs` and a few
// looks: a control is clicked where it stays, never where it was first seen. Nothing when it
// never settles (or never shows) within `timeoutMs`.
inline std::optional<QPoint> waitForSteadyPlace(const std::function<std::optional<QPoint>()>& locate, int timeoutMs,
    int holdMs = 500)
{
    std::optional<QPoint> place;
    QElapsedTimer held;
    int looks = 0;
    const bool steady = QTest::qWaitFor(
        [&] {
        const std::optional<QPoint> now = locate();
        if (!now || !place || (*now - *place).manhattanLength() > 1) {
            place = now;
            held.start();
            looks = 0;
            return false;
        }
        return ++looks >= 5 && held.elapsed() >= holdMs;
        },
        timeoutMs);
    return steady ? place : std::nullopt;
}

// Once the picture of `area` (the whole screen by default) has held still for `holdMs` and a few
// looks: a slide or a fade is over and what it brought is painted. False when it keeps changing
// for `timeoutMs`. (A blinking caret only restarts the hold.)
inline bool waitForStillPicture(const QRect& area = {}, int timeoutMs = 5000, int holdMs = 150)
{
    const QRect region = area.isValid() ? area : screenRect();
    QImage last;
    QElapsedTimer held;
    int looks = 0;
    return QTest::qWaitFor(
        [&] {
        const QImage now = QGuiApplication::primaryScreen()
                               ->grabWindow(0, region.x(), region.y(), region.width(), region.height())
                               .toImage();
        if (now.isNull() || now != last) {
            last = now;
            held.start();
            looks = 0;
            return false;
        }
        return ++looks >= 3 && held.elapsed() >= holdMs;
        },
        timeoutMs);
}

// A text field of process `pid` has the keyboard focus, read through its accessibility tree as a
// screen reader sees it: keys typed now reach it (typed before, they would be lost).
inline bool textFieldFocused(AccessibilityService& accessibility, qint64 pid)
{
    std::optional<AccessibilityService::Selection> answer;
    accessibility.selectedText(pid, [&](const AccessibilityService::Selection& s) { answer = s; });
    return QTest::qWaitFor([&] { return answer.has_value(); }, 5000)
        && answer->status == AccessibilityService::Selection::Status::Empty;
}

// The X keyboard focus is on a shown window of process `pid` (an embedded one included).
inline bool keyboardInProcess(qint64 pid)
{
    const std::optional<QByteArray> focus = outputOf("xdotool", {"getwindowfocus", "-f"});
    const quint64 id = focus ? focus->trimmed().toULongLong() : 0;
    const QList<ShownWindow> shown = shownWindows(pid);
    return id != 0 && std::any_of(shown.begin(), shown.end(), [&](const ShownWindow& w) { return w.id == id; });
}

#ifdef QUILLO_E2E_LIB
// The window of Quillo's icon docked in the tray host.
inline quint64 trayIcon()
{
    const std::optional<QByteArray> icon = outputOf("bash",
        {"-c", ". \"$1\"; tray_icon_of Quillo", "-", QUILLO_E2E_LIB});
    return icon ? icon->trimmed().toULongLong(nullptr, 0) : 0;
}
#endif

// The first shown window whose title is exactly `title`, of any process.
inline quint64 shownWindowTitled(const QString& title)
{
    const std::optional<QByteArray> found = outputOf("xdotool",
        {"search", "--onlyvisible", "--name", '^' + QRegularExpression::escape(title) + '$'});
    return found ? found->split('\n').value(0).trimmed().toULongLong() : 0;
}

inline QString clipboardText() { return QGuiApplication::clipboard()->text(); }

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

// The user's voice: an utterance (writeUtterance()) played into the fake microphone of
// tests/e2e/session.sh, heard by the stand-in's speech endpoint.
class UserVoice {
public:
    UserVoice(QuilloUnderTest& app, StandinProcess& standin)
        : m_app(app)
        , m_standin(standin)
    {
    }

    // Writes the utterance under `directory`; false when it could not.
    bool record(const QString& directory)
    {
        m_utterance = writeUtterance(directory);
        return !m_utterance.isEmpty();
    }

    // Plays the utterance once the stand-in has the dictation's configuration; true once the
    // stand-in heard all of it.
    bool speakUntilHeard()
    {
        const auto connection = [&] {
            return m_standin.state("audio").value("connections").toArray().at(0).toObject();
        };
        return QTest::qWaitFor([&] { return connection().value("configValid").toBool(); }, 10000)
            && run("paplay", {"--device=" + qEnvironmentVariable("QUILLO_E2E_MIC_SINK"), m_utterance})
            && QTest::qWaitFor(
                [&] {
            const int rate = connection().value("config").toObject().value("sample_rate").toInt();
            return rate > 0
                && speechHeardAndOver(QByteArray::fromBase64(connection().value("pcm").toString().toLatin1()), rate);
                },
                15000);
    }

    // Holds `chord` while the utterance plays, wherever the keyboard is, then lets go; true once
    // the stand-in, which answers `transcript`, heard it all.
    bool dictate(const QString& chord, const QString& transcript)
    {
        if (!m_standin.reset() || !m_standin.control("audio", {{"transcript", transcript}})
            || !xdotool({"keydown", chord}))
            return false;
        const bool heard = QTest::qWaitFor([&] { return dictationDisplayShown(m_app); }, 10000) && speakUntilHeard();
        return xdotool({"keyup", chord}) && heard;
    }

private:
    QuilloUnderTest& m_app;
    StandinProcess& m_standin;
    QString m_utterance;
};

// Ctrl+A in the onboarding's practice box, once it has taken the keyboard (a moment after its page
// shows).
inline bool selectAllInPractice(QuilloUnderTest& app)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const qsizetype from = app.mark();
        if (!keys({"ctrl+a"}))
            return false;
        if (app.waitForLog(QStringLiteral("Selection changed - Range: { 0 ,"), from, 1000))
            return true;
    }
    return false;
}

// Length of a notice as the application logs it (it never logs the text).
inline QString noticeLogLine(const QString& notice)
{
    return QStringLiteral("Notice shown, %1 characters").arg(notice.size());
}

// The settings file of a profile under `home`, as QuilloUnderTest::start() points the application at it.
inline QString settingsFileOf(const QString& home) { return home + QStringLiteral("/config/Quillo/Quillo.conf"); }

// A profile under `home` past the onboarding: the application starts to its tray. `more` sets what
// else the test's user has chosen.
inline bool writeProfilePastOnboarding(const QString& home, const std::function<void(UserDefaults&)>& more = {})
{
    UserDefaults defaults(settingsFileOf(home));
    defaults.setBool("hasCompletedOnboarding", true);
    if (more)
        more(defaults);
    return defaults.sync();
}

// A profile under `home` whose onboarding was left at `step` (a practice page, say): it opens there.
inline bool writeProfileAtOnboardingStep(const QString& home, int step)
{
    UserDefaults defaults(settingsFileOf(home));
    defaults.setInt("LastOnboardingStep", step);
    return defaults.sync();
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

// The onboarding window of the application under test, walked by keyboard page by page.
class OnboardingWalk {
public:
    explicit OnboardingWalk(QuilloUnderTest& app)
        : m_app(app)
    {
    }

    std::optional<ShownWindow> window() const
    {
        for (const ShownWindow& w : m_app.windows())
            if (shape::onboarding(w.rect))
                return w;
        return std::nullopt;
    }

    // The onboarding's slide is over and its page painted, for the keys and the screenshot after.
    bool pageSettled() const
    {
        const std::optional<ShownWindow> shown = window();
        if (shown && waitForStillPicture(shown->rect))
            return true;
        qWarning() << "the onboarding's page did not settle";
        return false;
    }

    // Presses keys, then `act` when given (a button pressed through the accessibility bus, say),
    // and waits for the step they lead to, its page settled.
    bool stepWith(const QStringList& pressed, int step, const std::function<bool()>& act = {})
    {
        const qsizetype from = m_app.mark();
        for (const QString& key : pressed) {
            if (!keys({key}))
                return false;
        }
        if (act && !act())
            return false;
        if (!m_app.waitForLog(QStringLiteral("Onboarding step %1").arg(step), from)) {
            qWarning().noquote() << "not at step" << step << m_app.tail();
            return false;
        }
        return pageSettled();
    }

    // The prompt shortcut on a practice box: the picker opens and takes the keyboard, Return runs
    // its first prompt, and the keyboard comes back to the onboarding.
    bool promptInPractice(const QString& shortcut)
    {
        const qsizetype from = m_app.mark();
        const quint64 onboarding = activeWindowId();
        if (!keys({shortcut}) || !m_app.waitForLog(QStringLiteral("Practice picker opened on"), from))
            return false;
        if (!QTest::qWaitFor(
                [&] {
            const quint64 active = activeWindowId();
            return active != onboarding && active != 0;
                },
                5000))
            return false;
        // The picker shown and painted: keys before its field has the keyboard would be lost.
        if (!waitForStillPicture())
            return false;
        return keys({"Return"}) && QTest::qWaitFor([&] { return activeWindowId() == onboarding; }, 10000);
    }

private:
    QuilloUnderTest& m_app;
};
