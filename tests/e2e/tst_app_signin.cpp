// Signing in as a user does it, on the private desktop: "Sign In" in the settings opens the web
// sign-in page (the stand-in's) with a fresh state, the page hands the session back through
// xdg-open and a quillo: link, the running Quillo installs it, connects the device and shows its
// success window; the account box shows the account, fixes carry its token, a link Quillo did not
// ask for is only installed after a question, and "Sign Out" removes the tokens from the Secret
// Service. Nothing of the session reaches the log. Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"
#include "UserDefaults.h"

#include <QUrlQuery>

namespace {

const QString kAccount = QStringLiteral("signin@example.com");
// Each whole request to the auth service, and each fix from its key press, ends by these.
constexpr int kAuthTimeoutMs = 8000;
constexpr int kFixTimeoutMs = 4000;
const QString kTimings =
    QStringLiteral("authRequestTimeoutMs=%1,fixRequestTimeoutMs=%2").arg(kAuthTimeoutMs).arg(kFixTimeoutMs);

// The tray icon's window, docked in the tray host at the bottom of the screen.
bool isTrayIcon(const QRect& rect)
{
    return rect.width() <= 32 && rect.height() <= 32 && rect.top() > screenRect().height() - 64;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Registers the built Quillo for quillo: links and a "browser" that only fetches the page (as a
// browser would load it), under one pair of XDG folders.
bool registerHandlers(const QString& configHome, const QString& dataHome)
{
    QFile desktop(QStringLiteral(QUILLO_DESKTOP_FILE));
    if (!desktop.open(QIODevice::ReadOnly))
        return false;
    QByteArray quillo = desktop.readAll();
    quillo.replace("Exec=quillo %u", "Exec=" QUILLO_APP " %u");
    const QByteArray browser = "[Desktop Entry]\nType=Application\nName=Page fetcher\n"
                               "Exec=curl -s -o /dev/null %u\nMimeType=x-scheme-handler/http;\n";
    const QByteArray defaults = "[Default Applications]\nx-scheme-handler/quillo=quillo.desktop\n"
                                "x-scheme-handler/http=quillo-e2e-browser.desktop\n";
    return quillo.contains(QUILLO_APP) && writeFile(dataHome + "/applications/quillo.desktop", quillo)
        && writeFile(dataHome + "/applications/quillo-e2e-browser.desktop", browser)
        && writeFile(configHome + "/mimeapps.list", defaults);
}

// The items the Secret Service holds for Quillo, as `secret-tool` lists them.
QString secretItems()
{
    return QString::fromUtf8(outputOf("secret-tool", {"search", "--all", "server", "Quillo"}).value_or("?")
        + outputOf("sh", {"-c", "secret-tool search --all server Quillo 2>&1 >/dev/null"}).value_or(""));
}

// The window manager keeps `window` above the others (stays-on-top), as xprop reads it.
bool floats(quint64 window)
{
    return outputOf("xprop", {"-id", QString::number(window), "_NET_WM_STATE"})
        .value_or(QByteArray())
        .contains("_NET_WM_STATE_ABOVE");
}

} // namespace

class TestAppSignIn : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    AtspiProbe m_probe;
    std::unique_ptr<TargetEditor> m_editor;
    QString m_accessToken; // of the session the sign-in page handed back
    QString m_refreshToken;
    qsizetype m_caseStart = 0;

    bool shows(const QString& name) { return m_probe.shows(m_app.pid(), name); }
    bool pressWhenShown(const QString& name) { return m_probe.pressWhenShown(m_app.pid(), name); }

    bool settingsShown() { return shows("Sign in") || shows("Sign out"); }

    // Through the tray menu, by keyboard: its menu is not on the accessibility bus. "Setting…" is
    // the eighth item from the bottom (Quit, Check for Updates…, three pages, Onboarding, Vocabulary).
    void openSettings()
    {
        if (settingsShown())
            return;
        std::optional<ShownWindow> icon;
        QVERIFY(QTest::qWaitFor(
            [&] {
            for (const ShownWindow& window : m_app.windows()) {
                if (isTrayIcon(window.rect))
                    icon = window;
            }
            return icon.has_value();
            },
            20000));
        for (int attempt = 0; attempt < 3 && !settingsShown(); ++attempt) {
            const QList<ShownWindow> before = m_app.windows();
            QVERIFY(xdotool({"mousemove", "--window", QString::number(icon->id), "8", "8", "click", "1"}));
            if (!m_app.waitForNewWindow(
                    before, [](const QRect& rect) { return rect.height() > 200; }, 5000))
                continue;
            QVERIFY(keys({"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Return"}));
            (void)QTest::qWaitFor([&] { return settingsShown(); }, 5000);
        }
        QVERIFY2(settingsShown(), "the settings did not open from the tray menu");
    }

    quint64 settingsWindow()
    {
        const quint64 id = shownWindowTitled(QStringLiteral("Settings"));
        const QList<ShownWindow> ours = m_app.windows();
        return std::any_of(ours.begin(), ours.end(), [&](const ShownWindow& w) { return w.id == id; }) ? id : 0;
    }

    // As a user closes it: into the window, then Alt+F4.
    void closeWindow(quint64 window)
    {
        QVERIFY(window);
        QVERIFY(xdotool({"mousemove", "--window", QString::number(window), "30", "10", "click", "1"}));
        QVERIFY(m_platform->waitActive(window));
        QVERIFY(keys({"alt+F4"}));
        QVERIFY(m_app.waitUntilGone(window));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Both the stand-in (this desktop's folders) and Quillo (its own) run xdg-open.
        QVERIFY(registerHandlers(qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME")));
        QVERIFY(registerHandlers(m_home.filePath("config"), m_home.filePath("data")));
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        m_platform = std::make_unique<TextPlatform>();
        QVERIFY(writeProfilePastOnboarding(m_home.path()));
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before Quillo starts
        QProcessEnvironment environment;
        environment.insert("QUILLO_WEBSITE_URL", m_standin.url().toString());
        environment.insert("QUILLO_TIMINGS", kTimings);
        QVERIFY2(m_app.start(m_home.path(), m_standin, environment), qPrintable(m_app.tail()));
        m_probe.watch(m_app.pid());
        // Made early: the editor is on the accessibility bus only a moment after its window shows.
        m_editor = std::make_unique<TargetEditor>("Editor under test", QString());
        QVERIFY(m_editor->window());
    }

    void init() { m_caseStart = m_app.mark(); }

    void cleanup()
    {
        reportFailedCase(m_app, m_caseStart);
        // What a case scripted (an auth service answering a byte a second) never reaches the next.
        QVERIFY(m_standin.reset());
        QVERIFY2(m_app.isRunning(), qPrintable(m_app.tail()));
    }

    void cleanupTestCase()
    {
        const QString log = m_app.logSince(0);
        m_app.stop();
        QCOMPARE(m_app.exitCode(), 0);
        // Nothing of the session in the log at the default level: no token, no address, no query.
        for (const QString& secret : {m_accessToken, m_refreshToken, kAccount, QStringLiteral("other@example.com"),
                 QStringLiteral("access_token"), QStringLiteral("refresh_token"), QStringLiteral("state=")}) {
            if (!secret.isEmpty())
                QVERIFY2(!log.contains(secret), qPrintable("the log holds " + secret.left(12) + "…"));
        }
    }

    void signInFromTheSettings()
    {
        openSettings();
        QVERIFY2(pressWhenShown(QStringLiteral("Sign in")), "no Sign In button in the settings");
        // The browser loaded the sign-in page with a state of Quillo's, and the page handed back.
        QTRY_COMPARE_WITH_TIMEOUT(m_standin.state("signin").value("pages").toInt(), 1, 15000);
        const QJsonObject page = m_standin.state("signin");
        QVERIFY2(page.value("lastState").toString().size() >= 40, "the page got no state of Quillo's");
        const QUrlQuery handedBack(QUrl(page.value("lastLink").toString()));
        m_accessToken = handedBack.queryItemValue("access_token", QUrl::FullyDecoded);
        m_refreshToken = handedBack.queryItemValue("refresh_token", QUrl::FullyDecoded);
        QVERIFY(!m_accessToken.isEmpty());

        QVERIFY2(m_app.waitForLog("Received a quillo: link", m_caseStart, 15000), qPrintable(m_app.tail()));
        QVERIFY2(m_app.waitForLog("Signed in", m_caseStart), qPrintable(m_app.tail()));
        QVERIFY(!m_app.logged("asked first", m_caseStart)); // acted on at once
        const std::optional<ShownWindow> success = m_app.waitForNewWindow({}, shape::signInSuccess);
        QVERIFY2(success, "no success window");
        QTRY_VERIFY_WITH_TIMEOUT(shows("Start using Quillo"), 10000);

        // The device connection reached the backend with the installed session.
        QVERIFY2(m_app.waitForLog("Device connected", m_caseStart), qPrintable(m_app.tail()));
        const QJsonArray devices = m_standin.state("devices").value("received").toArray();
        QCOMPARE(devices.size(), 1);
        const QJsonObject request = devices.first().toObject();
        // The token travels in the body only.
        QVERIFY(!request["headers"].toObject().contains("authorization"));
        QCOMPARE(request["body"].toObject()["accessToken"].toString(), m_accessToken);
        QVERIFY(!request["body"].toObject()["device_id"].toString().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(shows("Signed in as " + kAccount), 10000);
        QVERIFY2(secretItems().contains("accessToken"), qPrintable(secretItems()));
        QVERIFY(waitForStillPicture(success->rect)); // the window's content painted, for the picture
        screenshot(QStringLiteral("signin-success"));

        QVERIFY(m_probe.press(m_app.pid(), QStringLiteral("Start using Quillo")));
        QVERIFY(m_app.waitUntilGone(success->id));
    }

    // Signed in, the settings window floats once the window manager gave it the keyboard, whether
    // it was opened from the tray over another application's window or over the dashboard; the
    // dashboard, active when Settings was asked for, never floats.
    void onlyTheSettingsWindowFloats()
    {
        closeWindow(settingsWindow()); // left open by the sign-in

        QVERIFY(xdotool({"mousemove", "--window", QString::number(m_editor->window()), "40", "40", "click", "1"}));
        QVERIFY(m_platform->waitActive(m_editor->window()));
        openSettings();
        quint64 settings = settingsWindow();
        QVERIFY(settings);
        QTRY_VERIFY2_WITH_TIMEOUT(floats(settings), "opened over the editor, Settings does not float", 10000);
        closeWindow(settings);

        // A second start shows the dashboard; the user clicks into it, then opens Settings.
        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(run(appUnderTest(), {}));
        const std::optional<ShownWindow> dashboard = m_app.waitForNewWindow(before,
            [](const QRect& rect) { return rect.width() >= 800; });
        QVERIFY2(dashboard, "no dashboard");
        QVERIFY(xdotool({"mousemove", "--window", QString::number(dashboard->id), "40", "40", "click", "1"}));
        QVERIFY(m_platform->waitActive(dashboard->id));
        openSettings();
        settings = settingsWindow();
        QVERIFY(settings);
        QTRY_VERIFY2_WITH_TIMEOUT(floats(settings), "opened over the dashboard, Settings does not float", 10000);
        QVERIFY(!floats(dashboard->id));
        closeWindow(settings);
        QVERIFY(!floats(dashboard->id));
        closeWindow(dashboard->id);
    }

    void fixCarriesTheToken()
    {
        QVERIFY(!m_accessToken.isEmpty());
        TargetEditor& editor = *m_editor;
        const QString text = QStringLiteral("first line\nsigned in now");
        QVERIFY(editor.command("settext " + text.toUtf8().toBase64()) == "OK");
        QVERIFY(editor.command("select " + QByteArray::number(text.size()) + ' ' + QByteArray::number(text.size()))
            == "OK");
        QVERIFY(activate(editor.window()));
        QVERIFY(keys({"alt+s"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_standin.state("fix").value("count").toInt(), 1, 10000);
        const QJsonObject headers = m_standin.state("fix").value("last").toObject().value("headers").toObject();
        QCOMPARE(headers.value("authorization").toString(), "Bearer " + m_accessToken);
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), QStringLiteral("first line\nSigned in now."), 10000);
    }

    void unaskedLinkIsOnlyInstalledAfterAQuestion()
    {
        const QJsonObject other = m_standin
                                      .post("/auth/v1/token?grant_type=password",
                                          {{"email", "other@example.com"}, {"password", "secret"}})
                                      .json();
        QUrlQuery query;
        query.addQueryItem("access_token", other["access_token"].toString());
        query.addQueryItem("refresh_token", other["refresh_token"].toString());
        // A link of a sign-in Quillo never asked for (no state), opened as any page could open it.
        QVERIFY(QProcess::startDetached("xdg-open", {"quillo://auth?" + query.toString(QUrl::FullyEncoded)}));
        QVERIFY2(m_app.waitForLog("asked first", m_caseStart, 15000), qPrintable(m_app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(shows("Account: other@example.com"), 10000);
        QVERIFY(waitForStillPicture()); // the question painted, for the picture
        screenshot(QStringLiteral("signin-confirm"));
        QVERIFY(m_probe.press(m_app.pid(), QStringLiteral("Cancel: do not sign in")));
        QVERIFY2(m_app.waitForLog("declined", m_caseStart), qPrintable(m_app.tail()));
        QVERIFY(!m_app.logged("Signed in", m_caseStart));
        openSettings();
        QTRY_VERIFY_WITH_TIMEOUT(shows("Signed in as " + kAccount), 10000);
    }

    // Quillo not running: the desktop starts it for the link, and it asks (it remembers no
    // sign-in of its own); confirmed, the account is signed in.
    void linkStartsQuillo()
    {
        m_app.stop();
        const QJsonObject other = m_standin
                                      .post("/auth/v1/token?grant_type=password",
                                          {{"email", "other@example.com"}, {"password", "secret"}})
                                      .json();
        QUrlQuery query;
        query.addQueryItem("access_token", other["access_token"].toString());
        query.addQueryItem("refresh_token", other["refresh_token"].toString());
        query.addQueryItem("state", "left-over-from-an-earlier-run");
        QProcessEnvironment environment;
        environment.insert("QUILLO_WEBSITE_URL", m_standin.url().toString());
        environment.insert("QUILLO_TIMINGS", kTimings);
        QVERIFY2(
            m_app.start(m_home.path(), m_standin, environment, {"quillo://auth?" + query.toString(QUrl::FullyEncoded)}),
            qPrintable(m_app.tail()));
        m_probe.watch(m_app.pid());
        QVERIFY2(pressWhenShown(QStringLiteral("Sign in as other@example.com")), qPrintable(m_app.tail()));
        QVERIFY2(m_app.waitForLog("Signed in", m_caseStart, 15000), qPrintable(m_app.tail()));
        QVERIFY(m_app.waitForNewWindow({}, shape::signInSuccess));
        QTRY_COMPARE_WITH_TIMEOUT(m_standin.state("devices").value("received").toArray().size(), 1, 10000);
        openSettings();
        QTRY_VERIFY_WITH_TIMEOUT(shows("Signed in as other@example.com"), 10000);
    }

    // An auth service that answers a byte a second: a fix behind the refresh of an expired
    // session ends by the fix's deadline from the key press, and a sign-in by the auth deadline.
    void authServiceAnsweringAByteASecond()
    {
        // A session expired from the start: signed in through the sign-in page while the stand-in
        // hands out only expired access tokens, Quillo proves the link's by its refresh token and
        // holds an expired one again. Each use of it refreshes it first, at once until the test
        // has the refresh answered a byte a second.
        openSettings();
        QVERIFY2(pressWhenShown(QStringLiteral("Sign out")), "no Sign Out button");
        QTRY_VERIFY_WITH_TIMEOUT(shows("Sign in"), 10000);
        QVERIFY(m_standin.control("signin", {{"email", "late@example.com"}}));
        QVERIFY(m_standin.control("auth", {{"accessTokenLifetime", -3600}}));
        QVERIFY2(pressWhenShown(QStringLiteral("Sign in")), "no Sign In button in the settings");
        QVERIFY2(m_app.waitForLog("Signed in", m_caseStart, 15000), qPrintable(m_app.tail()));
        QCOMPARE(m_standin.state("auth").value("refreshCount").toInt(), 1); // the expired link's
        const std::optional<ShownWindow> success = m_app.waitForNewWindow({}, shape::signInSuccess);
        QVERIFY2(success, "no success window");
        QVERIFY(pressWhenShown(QStringLiteral("Start using Quillo")));
        QVERIFY(m_app.waitUntilGone(success->id));

        const QJsonObject dribble{{"status", 200}, {"body", QString(200, 'x')}, {"chunkBytes", 1}, {"chunkMs", 1000}};
        QJsonObject refresh = dribble;
        refresh.insert("endpoint", "refresh");
        QVERIFY(m_standin.control("auth", {{"accessTokenLifetime", 3600}, {"respond", refresh}}));
        const int fixesBefore = m_standin.state("fix").value("count").toInt();
        TargetEditor& editor = *m_editor;
        const QString text = QStringLiteral("first line\nwaits for the session");
        QVERIFY(editor.command("settext " + text.toUtf8().toBase64()) == "OK");
        QVERIFY(editor.command("select " + QByteArray::number(text.size()) + ' ' + QByteArray::number(text.size()))
            == "OK");
        QVERIFY(activate(editor.window()));
        const qsizetype pressed = m_app.mark();
        QVERIFY(keys({"alt+s"}));
        QVERIFY2(m_app.waitForLog(QStringLiteral("the session was not ready within the fix's %1 ms").arg(kFixTimeoutMs),
                     pressed, kFixTimeoutMs + 10000),
            qPrintable(m_app.tail()));
        // The refresh itself ends by its own deadline; the fix it held up is not sent after it.
        QVERIFY2(m_app.waitForLog(QStringLiteral("no whole answer within %1 ms").arg(kAuthTimeoutMs), pressed,
                     kAuthTimeoutMs + 10000),
            qPrintable(m_app.tail()));
        QCOMPARE(m_standin.state("fix").value("count").toInt(), fixesBefore);
        QCOMPARE(editor.text(), text);

        // A sign-in whose token check is answered a byte a second.
        QJsonObject user = dribble;
        user.insert("endpoint", "user");
        QVERIFY(m_standin.control("auth", {{"respond", user}}));
        const QJsonObject other = m_standin
                                      .post("/auth/v1/token?grant_type=password",
                                          {{"email", "other@example.com"}, {"password", "secret"}})
                                      .json();
        QUrlQuery otherQuery;
        otherQuery.addQueryItem("access_token", other["access_token"].toString());
        otherQuery.addQueryItem("refresh_token", other["refresh_token"].toString());
        const qsizetype opened = m_app.mark();
        QVERIFY(QProcess::startDetached("xdg-open", {"quillo://auth?" + otherQuery.toString(QUrl::FullyEncoded)}));
        QVERIFY2(m_app.waitForLog(QStringLiteral("Authentication error: auth service unreachable (offline) (HTTP 200: "
                                                 "no whole answer within %1 ms)")
                                      .arg(kAuthTimeoutMs),
                     opened, kAuthTimeoutMs + 15000),
            qPrintable(m_app.tail()));
        QVERIFY(!shows("Account: other@example.com"));
    }

    void signOutRemovesTheTokens()
    {
        openSettings();
        QVERIFY2(pressWhenShown(QStringLiteral("Sign out")), "no Sign Out button");
        QTRY_VERIFY_WITH_TIMEOUT(shows("Sign in"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_standin.state("auth").value("logoutCount").toInt(), 1, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(!secretItems().contains("Token") && !secretItems().contains("auth-session"),
            qPrintable(secretItems()), 10000);
    }
};

QTEST_MAIN(TestAppSignIn)
#include "tst_app_signin.moc"
