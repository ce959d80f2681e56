/*
 * Drives SignInFlow with sign-in links built from tokens that m_standin really issues. Each test
 * checks the outcome string, whether the shell was asked or shown a notice, and which access token
 * the AccountSession ends up holding. init resets the service and builds the session, device
 * connection, recording shell and flow anew, then installs an old session, so every link that
 * fails can be checked against it. feed turns the asynchronous finished signal into a return
 * value, and installedAccessToken does the same for the client's session callback. The device
 * tests script the service's devices endpoint and read back the requests it received.
 */
#include "AuthClient.h"
#include "DeviceConnection.h"
#include "LogCapture.h"
#include "SignInFlow.h"
#include "SignInRequests.h"
#include "SignInShell.h"
#include "StandinProcess.h"
#include "AccountSession.h"
#include "TemporaryDefaults.h"
#include "Timings.h"

#include "FakePlatform.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The windows' side of the flow, recorded; a confirmation is answered with `accept`, later.
class RecordingShell final : public SignInShell {
public:
    // The answer for the next confirmation; links sets it from its data row before feeding.
    bool accept = false;
    // Every email a confirmation was asked for, in order; tests check whether it stayed empty and
    // what its last entry is.
    QStringList askedFor;
    // Counts signInSucceeded calls; links expects 1 for a sign-in, and also 1 for the state-twice
    // row, where only the first feed signs in.
    int successes = 0;
    // Every notice shown; the device failure test expects exactly one kDeviceNotice here.
    QStringList notices;

    void confirmSignIn(const QString& email, std::function<void(bool)> answer) override
    {
        askedFor << email;
        // The answer is posted to the event loop rather than given inside confirmSignIn, so the
        // flow only gets it later, as it would from a user; oneQuestionAtATime relies on this to
        // feed a second link while the question is still open. accept is captured by value when
        // asked.
        QTimer::singleShot(0, [answer, accepted = accept] { answer(accepted); });
    }
    void signInSucceeded() override { ++successes; }
    void showSignInNotice(const QString& message) override { notices << message; }
};

struct Issued {
    QString access;
    QString refresh;
};

// Puts the query on the app's scheme and auth host; the https and host rows write their text
// without it so that they differ here.
QString link(const QString& query) { return QStringLiteral("quillo://auth?") + query; }

QString tokens(const Issued& issued)
{
    // Both tokens as query items, in this order and not percent-encoded, with no state; callers
    // append &state= when a row needs one.
    return QStringLiteral("access_token=%1&refresh_token=%2").arg(issued.access, issued.refresh);
}

} // namespace

// The sign-in link's road against the stand-in auth service and backend (a real process): which
// links are installed at once, which only after the user's word, which never; the device
// connection; and that the session in place survives every link that fails.
class TestSignIn : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    std::unique_ptr<FakePlatform> m_platform;
    TemporaryDefaults m_defaults{TemporaryDefaults::Scope::Private};
    std::unique_ptr<AccountSession> m_manager;
    std::unique_ptr<DeviceConnection> m_devices;
    std::unique_ptr<RecordingShell> m_shell;
    std::unique_ptr<SignInFlow> m_flow;
    Issued m_old; // the session in place before each link

    // Signs in with a password at the service and returns the pair it issued without installing
    // it, so tests get real tokens for any email.
    Issued issue(const QString& email)
    {
        // Every account uses the same password; a field missing from the reply reads as an empty
        // token.
        const QJsonObject session =
            m_standin.post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", "secret"}}).json();
        return {session["access_token"].toString(), session["refresh_token"].toString()};
    }

    QString installedAccessToken()
    {
        QString token;
        bool answered = false;
        // Asks the client for its current session; a failed result gives an empty string.
        m_manager->client().session([&](const AuthResult<AuthSession>& session) {
            token = session.ok() ? session.value->accessToken : QString();
            answered = true;
        });
        (void)QTest::qWaitFor([&] { return answered; }, 5000);
        return token;
    }

    // Feeds one link and waits for the end of its road; the outcome, or "" when none came.
    QString feed(const QString& text)
    {
        // The spy exists before handleLink, so an emission made during handleLink itself is caught
        // too; the isEmpty check then skips a wait that would see no further signal.
        QSignalSpy finished(m_flow.get(), &SignInFlow::finished);
        m_flow->handleLink(text);
        if (finished.isEmpty() && !finished.wait(5000))
            return {};
        // The outcome is the first argument of the first emission; any later one is not looked at.
        return finished.first().first().toString();
    }

    // Each entry of the devices endpoint's record holds the headers and body it received.
    QJsonArray deviceRequests() { return m_standin.state("devices").value("received").toArray(); }

private slots:
    void initTestCase()
    {
        // Set before anything is built, so the connect timeout the device failure test waits on is
        // the fast one.
        Timings::setCurrent(Timings::fast());
        // The service process starts once for all tests; init only resets it.
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    void init()
    {
        // Reset first so no device requests or devices script from an earlier test remain.
        QVERIFY(m_standin.reset());
        m_platform = std::make_unique<FakePlatform>();
        // The clock starts at the real current time; the expired-state row moves it forward from
        // here.
        m_platform->fakeClock().current = QDateTime::currentDateTimeUtc();
        // Fresh private defaults for each test, so nothing stored by one test reaches the next.
        m_defaults.renew();
        m_manager = std::make_unique<AccountSession>(m_platform->secrets(), m_platform->fakeClock(), *m_defaults,
            m_standin.url(), QStringLiteral("test-anon-key"));
        m_devices = std::make_unique<DeviceConnection>(m_standin.url("/api/connect_device"));
        m_shell = std::make_unique<RecordingShell>();
        // DEVICE-1 is the id the device test expects in the request body.
        m_flow = std::make_unique<SignInFlow>(*m_manager, *m_devices, *m_shell, QStringLiteral("DEVICE-1"));
        // Someone is signed in already: a link that fails must leave that session alone.
        m_old = issue("old@example.com");
        bool done = false;
        // setSession answers through a callback; the wait below accepts any result, and the
        // compare then proves the old token really is installed.
        m_manager->setSession(m_old.access, m_old.refresh, [&](const auto&) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QCOMPARE(installedAccessToken(), m_old.access);
    }

    void cleanup()
    {
        // The flow goes first since it was built on the shell, devices and manager; the rest are
        // torn down after it.
        m_flow.reset();
        m_shell.reset();
        m_devices.reset();
        m_manager.reset();
    }

    void links_data()
    {
        QTest::addColumn<QString>("kind"); // how the link is made, below
        QTest::addColumn<bool>("accept");  // the user's answer if asked
        // The string finished carries for the checked feed.
        QTest::addColumn<QString>("outcome");
        // Whether the shell was asked to confirm; noticed is whether a notice was shown.
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("noticed");
        QTest::newRow("our state") << "state" << false << "signed in" << false << false;
        // The first use signs in; the second no longer counts as our state, so the user is asked
        // and declines.
        QTest::newRow("our state, used twice") << "state twice" << false << "declined" << true << false;
        QTest::newRow("no state, declined") << "no state" << false << "declined" << true << false;
        QTest::newRow("no state, confirmed") << "no state" << true << "signed in" << true << false;
        QTest::newRow("wrong state") << "wrong state" << false << "declined" << true << false;
        QTest::newRow("expired state") << "expired state" << false << "declined" << true << false;
        QTest::newRow("state percent-encoded") << "encoded state" << false << "signed in" << false << false;
        QTest::newRow("state double-encoded") << "double-encoded state" << false << "declined" << true << false;
        // An escaped & and = inside the access token's value must not turn into a state item; the
        // token as a whole is refused with a notice, without a question.
        QTest::newRow("state hidden in a token") << "state in token" << true << "refused" << false << true;
        // The ignored rows never ask or notify, even with accept on.
        QTest::newRow("foreign scheme") << "https" << true << "ignored" << false << false;
        QTest::newRow("foreign host") << "host" << true << "ignored" << false << false;
        QTest::newRow("1 MB link") << "huge" << true << "ignored" << false << false;
        // The broken rows lack a needed item or cannot be read as written, and say so with a
        // notice.
        QTest::newRow("no refresh token") << "no refresh" << true << "broken" << false << true;
        QTest::newRow("token item without =") << "valueless" << true << "broken" << false << true;
        QTest::newRow("names in upper case") << "upper" << true << "broken" << false << true;
        QTest::newRow("empty tokens, our state") << "empty" << true << "refused" << false << true;
        QTest::newRow("forged token, our state") << "forged" << true << "refused" << false << true;
        QTest::newRow("forged token, no state") << "forged no state" << true << "refused" << false << true;
        QTest::newRow("NUL and junk tokens") << "junk" << true << "refused" << false << true;
    }
    void links()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accept);
        QFETCH(QString, outcome);
        QFETCH(bool, asked);
        QFETCH(bool, noticed);
        m_shell->accept = accept;
        const Issued issued = issue("new@example.com");
        SignInRequests& requests = m_manager->signInRequests();
        // begin hands out a state the flow takes as ours; every row that carries state uses this
        // one.
        const QString ours = requests.begin();
        const QString pair = tokens(issued);
        QString text;
        if (kind == "state" || kind == "state twice")
            text = link(pair + "&state=" + ours);
        else if (kind == "no state")
            text = link(pair);
        else if (kind == "wrong state")
            text = link(pair + "&state=" + requests.begin().left(20) + "x");
        else if (kind == "expired state") {
            // The clock moves forward by exactly LifetimeSecs after begin, and the row expects
            // that state to count as expired.
            m_platform->fakeClock().current = m_platform->fakeClock().current.addSecs(SignInRequests::LifetimeSecs);
            text = link(pair + "&state=" + ours);
        } else if (kind == "encoded state" || kind == "double-encoded state") {
            // Every character escaped (once: it decodes to our state; twice: it does not).
            const QString escape = kind == "encoded state" ? "%" : "%25";
            QString encoded;
            // Each character becomes the escape plus its code in upper-case hex: a (0x61) gives
            // %61 when encoded once, and %2561 when encoded twice, which decodes once only to %61,
            // not to a.
            for (const QChar c : ours)
                encoded += escape + QString::number(c.unicode(), 16).toUpper();
            text = link(pair + "&state=" + encoded);
        } else if (kind == "state in token")
            text = link("access_token=" + issued.access + "%26state%3D" + ours + "&refresh_token=" + issued.refresh);
        else if (kind == "https")
            text = "https://auth?" + pair + "&state=" + ours;
        else if (kind == "host")
            text = "quillo://evil.example?" + pair + "&state=" + ours;
        else if (kind == "huge")
            text = link(pair + "&state=" + ours + "&pad=" + QString(1024 * 1024, 'a'));
        else if (kind == "no refresh")
            text = link("access_token=" + issued.access + "&state=" + ours);
        else if (kind == "valueless")
            text = link("access_token&refresh_token=" + issued.refresh + "&state=" + ours);
        else if (kind == "upper")
            text = link("ACCESS_TOKEN=" + issued.access + "&Refresh_Token=" + issued.refresh + "&state=" + ours);
        else if (kind == "empty")
            text = link("access_token=&refresh_token=&state=" + ours);
        else if (kind == "forged" || kind == "forged no state") {
            // The new token's payload under the old token's signature: the service refuses it.
            QStringList parts = issued.access.split('.');
            // Only the third dot-separated part is swapped, so header and payload stay the new
            // token's.
            parts[2] = m_old.access.split('.').value(2);
            text = link("access_token=" + parts.join('.') + "&refresh_token=" + issued.refresh
                + (kind == "forged" ? "&state=" + ours : QString()));
        } else if (kind == "junk")
            text = link("access_token=%00%FF%E2%82&refresh_token=%0A&state=" + ours);
        // Fails on a data row whose kind no branch handles.
        QVERIFY2(!text.isEmpty(), qPrintable(kind));
        if (kind == "state twice")
            QCOMPARE(feed(text), QString("signed in"));

        // Logging is captured only around the checked feed.
        LogCapture log;
        QCOMPARE(feed(text), outcome);
        QCOMPARE(!m_shell->askedFor.isEmpty(), asked);
        if (asked)
            QCOMPARE(m_shell->askedFor.last(), QString("new@example.com"));
        QCOMPARE(!m_shell->notices.isEmpty(), noticed);
        const bool signedIn = outcome == "signed in";
        // The state-twice row signed in once, in the first feed; its second feed adds no success.
        QCOMPARE(m_shell->successes, kind == "state twice" ? 1 : int(signedIn));
        // Only a sign-in, or the state-twice row's earlier one, replaces the token; every other
        // outcome leaves the old session.
        QCOMPARE(installedAccessToken(), signedIn || kind == "state twice" ? issued.access : m_old.access);
        // Whatever came, the log holds no token and no address.
        for (const QString& secret : {issued.access, issued.refresh, m_old.access, QStringLiteral("new@example.com")})
            QVERIFY2(log.containing(secret).isEmpty(), qPrintable(log.containing(secret).join('\n')));
    }

    void deviceConnectionCarriesTheInstalledSession()
    {
        const Issued issued = issue("new@example.com");
        // The spy is made before the link, since the connection starts once the sign-in is done.
        QSignalSpy connected(m_flow.get(), &SignInFlow::deviceConnectionFinished);
        QCOMPARE(feed(link(tokens(issued) + "&state=" + m_manager->signInRequests().begin())), QString("signed in"));
        QVERIFY(connected.wait(5000));
        // An empty string reports success; the failure test expects a non-empty one.
        QCOMPARE(connected.first().first().toString(), QString());
        const QJsonArray received = deviceRequests();
        // Exactly one connect request reached the backend.
        QCOMPARE(received.size(), 1);
        const QJsonObject request = received.first().toObject();
        // The token travels in the body only: the backend takes no Authorization header here.
        QVERIFY(!request["headers"].toObject().contains("authorization"));
        QCOMPARE(request["headers"].toObject()["content-type"].toString(), QString("application/json"));
        QCOMPARE(request["body"].toObject(), (QJsonObject{{"accessToken", issued.access}, {"device_id", "DEVICE-1"}}));
        QVERIFY(m_shell->notices.isEmpty());
    }

    void deviceConnectionFailureKeepsTheSession_data()
    {
        // Sent to the devices endpoint before the sign-in, telling it to answer with a status or
        // never to answer.
        QTest::addColumn<QJsonObject>("script");
        QTest::newRow("answered 500") << QJsonObject{{"status", 500}};
        QTest::newRow("answered 401") << QJsonObject{{"status", 401}};
        QTest::newRow("never answered") << QJsonObject{{"hang", true}};
    }
    void deviceConnectionFailureKeepsTheSession()
    {
        QFETCH(QJsonObject, script);
        QVERIFY(m_standin.control("devices", script));
        const Issued issued = issue("new@example.com");
        QSignalSpy connected(m_flow.get(), &SignInFlow::deviceConnectionFinished);
        QCOMPARE(feed(link(tokens(issued) + "&state=" + m_manager->signInRequests().begin())), QString("signed in"));
        // A hanging endpoint only ends at the connection's own timeout, so the wait allows that
        // timeout plus three seconds.
        QVERIFY(connected.wait(Timings::current().connectDeviceTimeoutMs + 3000));
        QVERIFY(!connected.first().first().toString().isEmpty());
        // The failure gives exactly one notice, yet the sign-in still counts once and the new
        // token stays installed.
        QCOMPARE(m_shell->notices, QStringList{SignInFlow::kDeviceNotice});
        QCOMPARE(m_shell->successes, 1);
        QCOMPARE(installedAccessToken(), issued.access);
    }

    // While the user is asked about one unasked-for link, further ones are dropped, not queued.
    void oneQuestionAtATime()
    {
        const Issued first = issue("new@example.com");
        const Issued second = issue("other@example.com");
        QSignalSpy finished(m_flow.get(), &SignInFlow::finished);
        // Neither link carries a state, so each needs confirmation; the second arrives while the
        // first question is still open, since the answer is posted to the event loop.
        m_flow->handleLink(link(tokens(first)));
        m_flow->handleLink(link(tokens(second)));
        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 2; }, 5000));
        // The dropped second link finishes first, as ignored; the first then finishes declined, as
        // accept is false.
        QCOMPARE(finished.at(0).first().toString(), QString("ignored"));
        QCOMPARE(finished.at(1).first().toString(), QString("declined"));
        QCOMPARE(m_shell->askedFor, QStringList{"new@example.com"});
        QCOMPARE(installedAccessToken(), m_old.access);
    }
};

// Runs without a GUI application; the flow and its network calls only need the core event loop.
QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
