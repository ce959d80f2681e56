// The README's trial, started from the script itself: scripts/run-app.sh (told not to install or
// build) registers the built Quillo for quillo: links in the user's folders and runs it against the
// stand-in it starts. On the private desktop a new user (only the walk-through done) signs in from
// the settings — the stand-in's sign-in page hands the session back through the registered link —,
// sees the account's e-mail, signs out, and asks for updates. `run-app.sh --unregister` removes the
// link handler again. Nothing of the services' addresses comes from this test: only the script
// sets them. Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "ScreenE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <QJsonDocument>

namespace {

const QString kAccount = QStringLiteral("signin@example.com");

QString dataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }
QString configHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }

// The desktop's handler of quillo: links, as xdg-open finds it, with `systemData` searched after the
// user's folder in place of the system's own (which may hold an installed Quillo).
QString linkHandler(const QString& systemData)
{
    QProcess query;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_DIRS", systemData);
    query.setProcessEnvironment(environment);
    query.start("xdg-mime", {"query", "default", "x-scheme-handler/quillo"});
    if (!query.waitForFinished(10000))
        return QStringLiteral("(xdg-mime did not answer)");
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

} // namespace

class TestAppTrial : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QProcess m_script; // run-app.sh
    QByteArray m_log;  // its output and Quillo's
    qint64 m_quillo = 0;
    QString m_standin; // the stand-in's address, as the script tells it
    AtspiProbe m_probe;
    qsizetype m_caseStart = 0;

    bool logged(const QString& text) const { return QString::fromUtf8(m_log.mid(m_caseStart)).contains(text); }
    bool waitForLog(const QString& text, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return logged(text) || m_script.state() == QProcess::NotRunning; }, timeoutMs)
            && logged(text);
    }
    QString tail() const { return "\n--- run-app.sh's output:\n" + QString::fromUtf8(m_log.right(1500)); }

    QJsonObject standinState(const QString& area)
    {
        return QJsonDocument::fromJson(outputOf("curl", {"-fsS", m_standin + "/__state/" + area}).value_or("{}"))
            .object();
    }

    bool shows(const QString& name) { return m_probe.shows(m_quillo, name); }
    bool pressWhenShown(const QString& name) { return m_probe.pressWhenShown(m_quillo, name); }

    // Opens the tray menu with a click on the icon and picks an item by keyboard, counted from the
    // bottom (its menu is not on the accessibility bus); `done` tells that the item took effect.
    void chooseFromTrayMenu(int upsFromBottom, const std::function<bool()>& done)
    {
        quint64 icon = 0;
        QVERIFY2(QTest::qWaitFor([&] { return (icon = trayIcon()) != 0; }, 20000), "no tray icon");
        QStringList path(upsFromBottom, QStringLiteral("Up"));
        path << QStringLiteral("Return");
        for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
            const QList<ShownWindow> before = shownWindows(m_quillo);
            QVERIFY(xdotool({"mousemove", "--window", QString::number(icon), "8", "8", "click", "1"}));
            const bool menu = QTest::qWaitFor(
                [&] {
                const QList<ShownWindow> now = shownWindows(m_quillo);
                return std::any_of(now.begin(), now.end(), [&](const ShownWindow& window) {
                    return window.rect.height() > 200
                        && std::none_of(before.begin(), before.end(),
                            [&](const ShownWindow& w) { return w.id == window.id; });
                });
                },
                5000);
            if (!menu)
                continue;
            QVERIFY(keys(path));
            (void)QTest::qWaitFor(done, 5000);
        }
        QVERIFY2(done(), "the tray menu's item did nothing");
    }

    // "Setting…", the ninth item from the bottom.
    void openSettings()
    {
        chooseFromTrayMenu(9, [&] { return shows("Sign in") || shows("Sign out"); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        QVERIFY2(!dataHome().isEmpty() && !configHome().isEmpty(), "run under tests/e2e/session.sh");
        // The desktop's browser: it only fetches the page, as a browser loads it.
        QVERIFY(writeFile(dataHome() + "/applications/quillo-e2e-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Page fetcher\nExec=curl -s -o /dev/null %u\n"
            "MimeType=x-scheme-handler/http;\n"));
        QVERIFY(writeFile(configHome() + "/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/http=quillo-e2e-browser.desktop\n"));
        // A user who has been through the walk-through, nothing else.
        {
            UserDefaults defaults(configHome() + "/Quillo/Quillo.conf");
            defaults.setBool("hasCompletedOnboarding", true);
            defaults.sync();
        }
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before Quillo starts

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QUILLO_AUDIO_MODULE"); // the test runner's, not the user's
        environment.insert("QUILLO_BUILD_DIR", QStringLiteral(QUILLO_BUILD_DIR));
        m_script.setProcessEnvironment(environment);
        m_script.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_script, &QProcess::readyReadStandardOutput, this,
            [this] { m_log += m_script.readAllStandardOutput(); });
        m_script.start(QStringLiteral(QUILLO_RUN_APP), {"--no-setup"});
        QVERIFY(m_script.waitForStarted(10000));
        QVERIFY2(waitForLog("Quillo ready in", 30000), qPrintable(tail()));
        const QRegularExpressionMatch address =
            QRegularExpression("stand-in backend on (http://127.0.0.1:\\d+)").match(QString::fromUtf8(m_log));
        QVERIFY2(address.hasMatch(), qPrintable(tail()));
        m_standin = address.captured(1);
        const QList<qint64> quillo = childProcesses(m_script.processId(), "quillo");
        QCOMPARE(quillo.size(), 1);
        m_quillo = quillo.first();
        m_probe.watch(m_quillo);
    }

    void init() { m_caseStart = m_log.size(); }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            qInfo().noquote() << tail();
            screenshot(QStringLiteral("failed-") + QTest::currentTestFunction());
        }
        QVERIFY2(m_script.state() == QProcess::Running, qPrintable(tail()));
    }

    // The build tree's Quillo takes quillo: links, and gives them up to an installed package's entry.
    void linkHandlerRegistered()
    {
        const QString entry = dataHome() + "/applications/quillo-build.desktop";
        QVERIFY(run("desktop-file-validate", {entry}));
        QVERIFY2(readFile(entry).contains("Exec=" QUILLO_BUILD_DIR "/quillo/quillo %u"), readFile(entry).constData());
        QCOMPARE(linkHandler(m_work.filePath("nothing")), QStringLiteral("quillo-build.desktop"));

        const QString package = m_work.filePath("usr/share");
        QVERIFY(writeFile(package + "/applications/quillo.desktop",
            "[Desktop Entry]\nType=Application\nName=Quillo\nExec=sh %u\nMimeType=x-scheme-handler/quillo;\n"));
        QCOMPARE(linkHandler(package), QStringLiteral("quillo.desktop"));
    }

    void signInAndOut()
    {
        openSettings();
        QVERIFY2(pressWhenShown(QStringLiteral("Sign in")), "no Sign In button in the settings");
        // The browser loaded the stand-in's sign-in page with Quillo's state, which went back in the link.
        QTRY_COMPARE_WITH_TIMEOUT(standinState("signin").value("pages").toInt(), 1, 15000);
        const QJsonObject page = standinState("signin");
        QVERIFY2(page.value("lastState").toString().size() >= 40, "the page got no state of Quillo's");
        QVERIFY2(waitForLog("Received a quillo: link"), qPrintable(tail()));
        QVERIFY2(waitForLog("Signed in"), qPrintable(tail()));
        QVERIFY(!logged("asked first")); // the link answered Quillo's own sign-in
        QVERIFY2(QTest::qWaitFor(
                     [&] {
            const QList<ShownWindow> shown = shownWindows(m_quillo);
            return std::any_of(shown.begin(), shown.end(),
                [](const ShownWindow& w) { return shape::signInSuccess(w.rect); });
                     },
                     10000),
            "no success window");
        QVERIFY(pressWhenShown(QStringLiteral("Start using Quillo")));

        openSettings();
        QTRY_VERIFY_WITH_TIMEOUT(shows("Signed in as " + kAccount), 10000);
        QVERIFY(pressWhenShown(QStringLiteral("Sign out")));
        QTRY_VERIFY_WITH_TIMEOUT(shows("Sign in"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(standinState("auth").value("logoutCount").toInt(), 1, 10000);
    }

    // "Check for Updates…" (two above "Quit") reads the stand-in's feed and answers.
    void checkForUpdates()
    {
        const int reads = standinState("updates").value("reads").toInt();
        chooseFromTrayMenu(2, [] { return shownWindowTitled(QStringLiteral("Software Update")) != 0; });
        QCOMPARE(standinState("updates").value("reads").toInt(), reads + 1);
        QVERIFY(!logged("Update check failed"));
        QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("OK")), 10000); // up to date: nothing to download
        screenshot(QStringLiteral("trial-update"));
    }

    // Ended as a user ends it (Ctrl+C, here its signal), the script takes Quillo and the stand-in
    // along; --unregister takes the link handler away.
    void cleanupTestCase()
    {
        const QString standin = m_standin;
        m_script.terminate();
        QVERIFY(m_script.waitForFinished(15000));
        QVERIFY(!processExists(m_quillo));
        QVERIFY(!outputOf("curl", {"-fsS", standin + "/__state/updates"}).has_value());

        QVERIFY(run(QStringLiteral(QUILLO_RUN_APP), {"--unregister"}));
        QVERIFY(!QFileInfo::exists(dataHome() + "/applications/quillo-build.desktop"));
        QCOMPARE(linkHandler(m_work.filePath("nothing")), QString());
        QVERIFY(readFile(configHome() + "/mimeapps.list").contains("x-scheme-handler/http=quillo-e2e-browser.desktop"));
    }
};

QTEST_MAIN(TestAppTrial)
#include "tst_app_trial.moc"
