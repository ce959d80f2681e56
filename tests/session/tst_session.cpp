#include "AuthClient.h"
#include "AccountSession.h"
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "StandinProcess.h"

#include "FakePlatform.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

// Lets addColumn and QFETCH carry the optional expiry and e-mail columns of the data rows below.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

// The session manager against the stand-in auth service (a real process on a free port), with
// the fake secret store and clock. The clock is set to the real time so that the stand-in's
// token lifetimes and the manager's expiry checks agree.
class TestSession : public QObject {
    Q_OBJECT

    struct ValidOutcome {
        // answered tells a callback that delivered nullopt apart from one that never ran before
        // the wait ended.
        bool answered = false;
        std::optional<TokenPair> pair;
    };
    struct SetOutcome {
        // Same split for setSession: answered with no error means the session was accepted.
        bool answered = false;
        std::optional<AuthError> error;
    };

    StandinProcess m_standin;
    std::unique_ptr<FakePlatform> m_platform;
    // Private scope; renewed in init, so values written by one case are gone in the next.
    TemporaryDefaults m_defaults{TemporaryDefaults::Scope::Private};
    std::unique_ptr<AccountSession> m_manager;

    // Both fakes belong to m_platform, which init replaces, so references taken from them must not
    // outlive a case.
    FakeSecretStore& secrets() { return m_platform->secrets(); }
    FakeClock& clock() { return m_platform->fakeClock(); }
    // Fake-clock time in whole seconds, the unit of the expiresAt stored in a session.
    qint64 now() { return clock().current.toSecsSinceEpoch(); }

    std::unique_ptr<AccountSession> makeManager()
    {
        return std::make_unique<AccountSession>(secrets(), clock(), *m_defaults, m_standin.url(),
            QStringLiteral("test-anon-key"));
    }

    // A session issued by the stand-in's password grant (email or phone).
    QJsonObject issue(QJsonObject who = {{"email", "ada@example.com"}})
    {
        // who is a by-value copy, so the password added here stays out of the caller's object and
        // out of the default argument.
        who.insert("password", "secret");
        return m_standin.post("/auth/v1/token?grant_type=password", who).json();
    }

    void seed(const QString& access, const QString& refresh, std::optional<qint64> expiresAt,
        std::optional<QString> email = QStringLiteral("ada@example.com"))
    {
        // Writes a session straight into the secret store, as a previous run would have left it; a
        // nullopt expiresAt stores no expiry.
        secrets().values.insert(AuthClient::kSessionKey,
            AuthSession{access, refresh, expiresAt, AuthUser{"user-1", email}}.encode());
    }

    ValidOutcome askValidSession()
    {
        // The outcome lives in a shared_ptr, so a callback that fires after the wait has given up
        // writes to live memory, not to a finished frame.
        auto outcome = std::make_shared<ValidOutcome>();
        m_manager->validSession([outcome](const std::optional<TokenPair>& pair) {
            outcome->pair = pair;
            outcome->answered = true;
        });
        (void)QTest::qWaitFor([outcome] { return outcome->answered; }, 5000);
        // Returned as a copy; answered stays false if five seconds pass without the callback.
        return *outcome;
    }

    SetOutcome setSession(const QString& access, const QString& refresh)
    {
        auto outcome = std::make_shared<SetOutcome>();
        m_manager->setSession(access, refresh, [outcome](const std::optional<AuthError>& error) {
            outcome->error = error;
            outcome->answered = true;
        });
        (void)QTest::qWaitFor([outcome] { return outcome->answered; }, 5000);
        return *outcome;
    }

    // Signed in through the manager as the deep link would do it, once the e-mail lookup finished.
    bool signIn(QJsonObject* issuedOut = nullptr)
    {
        const QJsonObject issued = issue();
        if (issuedOut)
            *issuedOut = issued;
        const SetOutcome outcome = setSession(issued["access_token"].toString(), issued["refresh_token"].toString());
        // Signed in means the callback came with no error and the e-mail left kLoading within five
        // seconds.
        return outcome.answered && !outcome.error
            && QTest::qWaitFor([this] { return m_manager->email() != AccountSession::kLoading; }, 5000);
    }

    int count(const char* what) { return m_standin.state("auth").value(what).toInt(); }
    QByteArray secret(const QString& key) { return secrets().values.value(key); }
    bool holdsSession() { return secrets().values.contains(AuthClient::kSessionKey); }
    // True if either mirror key is present; the mirrors are kept apart from the encoded session
    // under kSessionKey.
    bool holdsTokenMirrors()
    {
        return secrets().values.contains(AccountSession::kAccessTokenKey)
            || secrets().values.contains(AccountSession::kRefreshTokenKey);
    }

private slots:
    void initTestCase()
    {
        Timings::setCurrent(Timings::fast());
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }

    void init()
    {
        if (!m_standin.isRunning())
            QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        QVERIFY(m_standin.reset());
        m_platform = std::make_unique<FakePlatform>();
        // Whole seconds in UTC, so the seconds arithmetic in now() and seed matches the clock
        // exactly.
        clock().current = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        m_defaults.renew();
        // Made last, after the platform and defaults it is built over.
        m_manager = makeManager();
    }

    void cleanup()
    {
        m_manager.reset();
        // Restores the default deadline after cases that shortened authRequestTimeoutMs.
        Timings::setCurrent(Timings::fast());
    }

    void validSessionRefreshesOnlyWhenExpired_data()
    {
        // expiresIn is relative to now(): 0 stores expiresAt equal to now and counts as valid,
        // while -1 counts as expired; an empty access token forces a refresh only when an expiry
        // is stored.
        QTest::addColumn<std::optional<qint64>>("expiresIn");
        QTest::addColumn<bool>("emptyAccess");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("valid for a minute") << std::optional<qint64>(60) << false << false;
        QTest::newRow("expires this very second") << std::optional<qint64>(0) << false << false;
        QTest::newRow("no expiry, empty access token") << std::optional<qint64>() << true << false;
        QTest::newRow("expired a second ago") << std::optional<qint64>(-1) << false << true;
        QTest::newRow("valid but empty access token") << std::optional<qint64>(60) << true << true;
    }
    void validSessionRefreshesOnlyWhenExpired()
    {
        QFETCH(std::optional<qint64>, expiresIn);
        QFETCH(bool, emptyAccess);
        QFETCH(bool, refreshes);
        const QJsonObject issued = issue();
        const QString access = emptyAccess ? QString() : issued["access_token"].toString();
        const QString refresh = issued["refresh_token"].toString();
        // With no expiry, nothing about the session's age is stored at all.
        seed(access, refresh, expiresIn ? std::optional<qint64>(now() + *expiresIn) : std::nullopt);
        if (refreshes)
            QTest::ignoreMessage(QtInfoMsg, "Session expired or empty, refreshing...");

        const ValidOutcome outcome = askValidSession();

        QVERIFY(outcome.answered);
        QVERIFY(outcome.pair);
        QCOMPARE(count("refreshCount"), refreshes ? 1 : 0);
        QCOMPARE(m_manager->accessToken(), outcome.pair->accessToken);
        QCOMPARE(m_manager->refreshToken(), outcome.pair->refreshToken);
        if (refreshes) {
            QVERIFY(outcome.pair->accessToken != access);
            QVERIFY(outcome.pair->refreshToken != refresh);
            // A refresh rewrites both mirrors and the encoded session, and the stored e-mail
            // carries over from the seeded user.
            QCOMPARE(secret("accessToken"), outcome.pair->accessToken.toUtf8());
            QCOMPARE(secret("refreshToken"), outcome.pair->refreshToken.toUtf8());
            const auto stored = AuthSession::decode(secret(AuthClient::kSessionKey));
            QVERIFY(stored);
            QCOMPARE(stored->refreshToken, outcome.pair->refreshToken);
            QCOMPARE(stored->user.email, std::optional<QString>("ada@example.com"));
        } else {
            // Without a refresh the seeded tokens come back as they are, an empty access token
            // included on the no-expiry row.
            QCOMPARE(outcome.pair->accessToken, access);
            QCOMPARE(outcome.pair->refreshToken, refresh);
            QVERIFY(!holdsTokenMirrors()); // nothing written on this path
        }
        QVERIFY(!m_manager->isSignedIn()); // only installing a session or finding an e-mail signs in
    }

    void concurrentCallersShareOneRefresh_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refresh succeeds") << false;
        QTest::newRow("refresh refused") << true;
    }
    void concurrentCallersShareOneRefresh()
    {
        QFETCH(bool, refused);
        const QJsonObject issued = issue();
        // Expired ten seconds ago, so each of the callers below needs a refresh.
        seed(issued["access_token"].toString(), issued["refresh_token"].toString(), now() - 10);
        if (refused)
            QVERIFY(m_standin.control("auth", {{"revokeRefreshTokens", true}}));

        // Three callers are registered back to back before any answer can arrive; each lambda
        // holds a reference to its own list element, which stays valid because the list is never
        // resized.
        QList<ValidOutcome> outcomes(3);
        for (ValidOutcome& outcome : outcomes)
            m_manager->validSession([&outcome](const std::optional<TokenPair>& pair) {
                outcome.pair = pair;
                outcome.answered = true;
            });
        QTRY_VERIFY(std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.answered; }));

        // Three callers, one refresh: all get the same pair, or all get none.
        QCOMPARE(count("refreshCount"), 1);
        for (const ValidOutcome& outcome : outcomes) {
            QCOMPARE(outcome.pair.has_value(), !refused);
            if (outcome.pair) {
                QCOMPARE(outcome.pair->accessToken, outcomes[0].pair->accessToken);
                QCOMPARE(outcome.pair->refreshToken, outcomes[0].pair->refreshToken);
            }
        }
        // The shared answer serves later callers too: no second refresh.
        askValidSession();
        // The later ask also causes no new refresh: the count stays at 1.
        QCOMPARE(count("refreshCount"), 1);
    }

    void refusedRefreshSignsOut_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<int>("status");
        // Both refusal forms sign out: a 400 for an unknown refresh token, and a scripted 401.
        QTest::newRow("unknown refresh token (400)") << QJsonObject{{"revokeRefreshTokens", true}} << 400;
        QTest::newRow("answered 401") << QJsonObject{{"respond",
            QJsonObject{{"endpoint", "refresh"}, {"status", 401}, {"json", QJsonObject{{"msg", "JWT expired"}}}}}}
                                      << 401;
    }
    void refusedRefreshSignsOut()
    {
        QFETCH(QJsonObject, script);
        QFETCH(int, status);
        QVERIFY(signIn());
        QVERIFY(m_manager->isSignedIn());
        QVERIFY(holdsTokenMirrors());
        // Two hours on, so the issued access token has expired and the next ask refreshes.
        clock().current = clock().current.addSecs(7200);
        QVERIFY(m_standin.control("auth", script));
        QSignalSpy signedIn(m_manager.get(), &AccountSession::isSignedInChanged);
        // Anchored at the start only, so text after the status in the log line is allowed.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^Failed to refresh session: session refused by the auth service \\(HTTP %1")
                    .arg(status)));

        QVERIFY(!askValidSession().pair);

        // isSignedInChanged fires exactly once for the sign-out the refusal causes.
        QCOMPARE(signedIn.count(), 1);
        QVERIFY(!m_manager->isSignedIn());
        QCOMPARE(m_manager->accessToken(), QString());
        QCOMPARE(m_manager->refreshToken(), QString());
        QCOMPARE(m_manager->email(), AccountSession::kEmailNotFound);
        QVERIFY(!holdsSession());
        QVERIFY(!holdsTokenMirrors());
        // The signed-in flag in the plain defaults is cleared as well as the secrets.
        QCOMPARE(m_defaults->boolValue("isSignedIn"), false);
        // Signed out for good: the next caller does not ask the service again.
        QTest::ignoreMessage(QtWarningMsg, "Failed to get session: auth session missing");
        QVERIFY(!askValidSession().pair);
        QCOMPARE(count("refreshCount"), 1);
    }

    void unreachableServiceKeepsTokens_data()
    {
        // Each way of not reaching the service: two 5xx statuses, a dropped connection, no answer
        // at all, and no process listening.
        QTest::addColumn<QJsonObject>("answer"); // empty: the stand-in is stopped
        QTest::newRow("server error 500") << QJsonObject{{"status", 500}, {"body", "upstream down"}};
        QTest::newRow("service unavailable 503") << QJsonObject{{"status", 503}};
        QTest::newRow("connection dropped") << QJsonObject{{"drop", true}};
        QTest::newRow("no answer in time") << QJsonObject{{"hang", true}};
        QTest::newRow("stand-in stopped") << QJsonObject{};
    }
    void unreachableServiceKeepsTokens()
    {
        QFETCH(QJsonObject, answer);
        QVERIFY(signIn());
        const QString access = m_manager->accessToken();
        const QString refresh = m_manager->refreshToken();
        const QByteArray storedSession = secret(AuthClient::kSessionKey);
        clock().current = clock().current.addSecs(7200);
        if (answer.isEmpty()) {
            m_standin.stop();
        } else {
            answer.insert("endpoint", "refresh");
            QVERIFY(m_standin.control("auth", {{"respond", answer}}));
        }
        // A hanging answer ends only at the request deadline, cut here to 200 ms so the
        // five-second wait in askValidSession is not reached.
        if (answer.value("hang").toBool()) {
            Timings quick = Timings::fast();
            quick.authRequestTimeoutMs = 200;
            Timings::setCurrent(quick);
        }
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^Failed to refresh session: auth service unreachable \\(offline\\)"));

        QVERIFY(!askValidSession().pair);

        // Offline keeps everything: signed-in state, both tokens, and the encoded session and
        // mirrors byte for byte.
        QVERIFY(m_manager->isOffline());
        QVERIFY(m_manager->isSignedIn());
        QCOMPARE(m_manager->accessToken(), access);
        QCOMPARE(m_manager->refreshToken(), refresh);
        QCOMPARE(secret(AuthClient::kSessionKey), storedSession);
        QCOMPARE(secret("accessToken"), access.toUtf8());
        QCOMPARE(secret("refreshToken"), refresh.toUtf8());
        if (answer.isEmpty())
            return;
        // Once the service answers again, the kept refresh token still works.
        Timings::setCurrent(Timings::fast());
        // Default timings again before this, so the recovering refresh gets a normal deadline.
        QVERIFY(m_standin.control("auth", {{"respond", QJsonObject{{"endpoint", "refresh"}}}}));
        const ValidOutcome recovered = askValidSession();
        QVERIFY(recovered.pair);
        // The kept refresh token was accepted: a new one replaced it and the offline flag cleared.
        QVERIFY(recovered.pair->refreshToken != refresh);
        QVERIFY(!m_manager->isOffline());
    }

    void unreadableAnswersFailCleanly_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("body");
        // Every row answers with status 200 and a body the manager cannot use, on either the
        // refresh or the user endpoint.
        QTest::newRow("refresh: malformed JSON") << "refresh"
                                                 << "{\"access_token\": ";
        QTest::newRow("refresh: empty body") << "refresh"
                                             << "";
        QTest::newRow("refresh: JSON array") << "refresh"
                                             << "[]";
        QTest::newRow("refresh: object without tokens") << "refresh"
                                                        << "{}";
        QTest::newRow("refresh: user record without id")
            << "refresh"
            << "{\"access_token\":\"a.b.c\",\"refresh_token\":\"r\",\"user\":{\"email\":\"x@y.z\"}}";
        QTest::newRow("user: malformed JSON") << "user"
                                              << "{oops";
        QTest::newRow("user: empty body") << "user"
                                          << "";
        QTest::newRow("user: object without id") << "user"
                                                 << "{\"email\":\"ada@example.com\"}";
    }
    void unreadableAnswersFailCleanly()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, body);
        const QJsonObject issued = issue();
        const QString access = issued["access_token"].toString();
        const QString refresh = issued["refresh_token"].toString();
        QVERIFY(m_standin.control("auth",
            {{"respond", QJsonObject{{"endpoint", endpoint}, {"status", 200}, {"body", body}}}}));

        if (endpoint == "refresh") {
            // Refresh path: the seeded session expired ten seconds ago, so asking for it brings
            // the scripted bad body.
            seed(access, refresh, now() - 10);
            const QByteArray storedSession = secret(AuthClient::kSessionKey);
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression("^Failed to refresh session: unreadable answer from the auth service \\(.+\\)$"));
            QVERIFY(!askValidSession().pair);
            QCOMPARE(secret(AuthClient::kSessionKey), storedSession); // kept: the service is at fault
        } else {
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    "^Failed to set initial session: unreadable answer from the auth service \\(.+\\)$"));
            // Install path: setSession meets the scripted body on the user endpoint; the error
            // kind is BadResponse and no session is stored.
            const SetOutcome outcome = setSession(access, refresh);
            QVERIFY(outcome.answered);
            QVERIFY(outcome.error);
            QCOMPARE(outcome.error->kind, AuthError::Kind::BadResponse);
            QVERIFY(!holdsSession());
        }
        // Neither path leaves token mirrors or a signed-in state.
        QVERIFY(!holdsTokenMirrors());
        QVERIFY(!m_manager->isSignedIn());
    }

    // Every request ends by its deadline as a whole and reads no more than the bound, for the
    // refresh behind a fix and the token check of a sign-in alike.
    void answersAreBounded_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("line");
        // The whole-answer deadline: short where it is what ends the request, long where the size
        // bound must end it first (4 MB take a while under a sanitizer on a busy machine).
        QTest::addColumn<int>("deadlineMs");
        // One byte every 20 ms: the 100-byte body needs about 2000 ms, far past the 300 ms
        // deadline of its rows.
        const QJsonObject dribble{{"body", QString(100, 'x')}, {"chunkBytes", 1}, {"chunkMs", 20}};
        // Opens a JSON string and pads it with 6 MiB (6291456 bytes) of filler in 256 KiB chunks,
        // over the 4194304-byte (4 MiB) bound in the expected lines.
        QJsonObject huge{{"body", "{\"access_token\": \""}, {"fillerBytes", 6 * 1024 * 1024},
            {"chunkBytes", 256 * 1024}};
        QTest::newRow("refresh answered a byte at a time")
            << "refresh" << dribble
            << "^Failed to refresh session: auth service unreachable \\(offline\\) \\(HTTP 200: no whole answer within 300 ms\\)$"
            << 300;
        QTest::newRow("token check answered a byte at a time")
            << "user" << dribble
            << "^Failed to set initial session: auth service unreachable \\(offline\\) \\(HTTP 200: no whole answer within 300 ms\\)$"
            << 300;
        QTest::newRow("refresh answer over the bound")
            << "refresh" << huge
            << "^Failed to refresh session: unreadable answer from the auth service \\(HTTP 200: answer over 4194304 bytes\\)$"
            << 4000;
        // The token-check row also sets declareLength to false, so the bound is met without a
        // declared length.
        huge.insert("declareLength", false);
        QTest::newRow("token check answer over the bound")
            << "user" << huge
            << "^Failed to set initial session: unreadable answer from the auth service \\(HTTP 200: answer over 4194304 bytes\\)$"
            << 4000;
    }
    void answersAreBounded()
    {
        QFETCH(QString, endpoint);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, line);
        QFETCH(int, deadlineMs);
        Timings quick = Timings::fast();
        quick.authRequestTimeoutMs = deadlineMs;
        Timings::setCurrent(quick);
        const QJsonObject issued = issue();
        const QString access = issued["access_token"].toString();
        const QString refresh = issued["refresh_token"].toString();
        answer.insert("endpoint", endpoint);
        QVERIFY(m_standin.control("auth", {{"respond", answer}}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(line));
        // Only the over-the-bound rows, which have no chunkMs, expect this second warning.
        if (!answer.contains("chunkMs"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The auth service's answer to .* is unusable: "));

        if (endpoint == "refresh") {
            seed(access, refresh, now() - 10);
            const ValidOutcome outcome = askValidSession();
            QVERIFY2(outcome.answered, "the refresh did not end by its deadline");
            QVERIFY(!outcome.pair);
            QVERIFY(holdsSession()); // the service is at fault: the session stays for a later attempt
        } else {
            const SetOutcome outcome = setSession(access, refresh);
            QVERIFY2(outcome.answered, "the sign-in did not end by its deadline");
            QVERIFY(outcome.error);
            // A failed install stores nothing and leaves the manager signed out.
            QVERIFY(!holdsSession());
            QVERIFY(!m_manager->isSignedIn());
        }
    }

    // The reset before each case ends an answer a case before scripted and left coming: nothing
    // of it trickles into the next case.
    void resetEndsAnAnswerStillComing()
    {
        // One byte a second: the 100-byte body would take 100 seconds to arrive.
        const QJsonObject dribble{{"endpoint", "user"}, {"body", QString(100, 'x')}, {"chunkBytes", 1},
            {"chunkMs", 1000}};
        QVERIFY(m_standin.control("auth", {{"respond", dribble}}));
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(m_standin.url("/auth/v1/user"))));
        QSignalSpy started(reply.get(), &QNetworkReply::metaDataChanged);
        // Waits for the headers, so the body is still on its way when the reset is sent.
        QVERIFY(started.wait());
        QVERIFY(!reply->isFinished());
        QVERIFY(m_standin.reset());
        QTRY_VERIFY(reply->isFinished());
        // Fewer than 100 bytes arrived: the reset cut the answer short.
        QVERIFY(reply->readAll().size() < 100);
    }

    // The service's own words (which can name the user) never reach the log: the status does.
    void serviceWordsStayOutOfTheLog_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        // The log line names the status only; 403 on a refresh counts as unreadable rather than
        // refused, and 500 on the token check as offline.
        QTest::newRow("refresh refused") << "refresh" << 400
                                         << "Failed to refresh session: session refused by the auth service (HTTP 400)";
        QTest::newRow("refresh forbidden")
            << "refresh" << 403 << "Failed to refresh session: unreadable answer from the auth service (HTTP 403)";
        QTest::newRow("token check fails")
            << "user" << 500 << "Failed to set initial session: auth service unreachable (offline) (HTTP 500)";
    }
    void serviceWordsStayOutOfTheLog()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, status);
        QFETCH(QString, line);
        const QJsonObject issued = issue();
        const QString words = QStringLiteral("no account for someone@example.com");
        // The service's text, holding an e-mail, goes into every message field an error answer
        // might be read from.
        QVERIFY(m_standin.control("auth",
            {{"respond",
                QJsonObject{{"endpoint", endpoint}, {"status", status},
                    {"json",
                        QJsonObject{{"msg", words}, {"error_description", words}, {"message", words},
                            {"error", words}}}}}}));
        // Static because the handler is a plain function pointer: a capturing lambda would not
        // convert to QtMessageHandler.
        static QStringList messages;
        messages.clear();
        // Installed around the calls only; the previous handler is back before any QVERIFY can
        // return early and leave this one in place.
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { messages << message; });
        bool answered = false;
        if (endpoint == "refresh") {
            seed(issued["access_token"].toString(), issued["refresh_token"].toString(), now() - 10);
            answered = askValidSession().answered;
        } else {
            answered = setSession(issued["access_token"].toString(), issued["refresh_token"].toString()).answered;
        }
        qInstallMessageHandler(previous);

        QVERIFY(answered);
        // The expected line must be logged word for word; on a miss the failure shows everything
        // that was logged.
        QVERIFY2(messages.contains(line), qPrintable(messages.join('\n')));
        for (const QString& message : std::as_const(messages))
            QVERIFY2(!message.contains("someone@example.com"), qPrintable(message));
    }

    // A refusal of the old session that arrives after a new sign-in concerns the old one only.
    void refusalOfAnOldSessionKeepsTheNewOne()
    {
        const QJsonObject old = issue();
        // The old session expired ten seconds ago; its refresh is refused with 400 after a
        // one-second delay.
        seed(old["access_token"].toString(), old["refresh_token"].toString(), now() - 10);
        QVERIFY(m_standin.control("auth",
            {{"respond",
                QJsonObject{{"endpoint", "refresh"}, {"status", 400},
                    {"json", QJsonObject{{"msg", "Invalid Refresh Token"}}}, {"delayMs", 1000}}}}));
        auto refusal = std::make_shared<ValidOutcome>();
        // Registered directly rather than through askValidSession, so the test can sign in while
        // this caller waits.
        m_manager->validSession([refusal](const std::optional<TokenPair>& pair) {
            refusal->pair = pair;
            refusal->answered = true;
        });
        QTRY_COMPARE(count("refreshCount"), 1);

        QJsonObject fresh;
        QVERIFY(signIn(&fresh)); // while the refresh of the old session is on its way
        // The delayed refusal has not come yet, so the sign-in finished first.
        QVERIFY(!refusal->answered);
        QTest::ignoreMessage(QtWarningMsg, "Failed to refresh session: session refused by the auth service (HTTP 400)");
        QTRY_VERIFY_WITH_TIMEOUT(refusal->answered, 5000);

        // The late refusal fails only its own caller: the new tokens, mirrors, encoded session and
        // isSignedIn all stay.
        QVERIFY(!refusal->pair);
        QVERIFY(m_manager->isSignedIn());
        QCOMPARE(m_manager->email(), QStringLiteral("ada@example.com"));
        QCOMPARE(m_manager->accessToken(), fresh["access_token"].toString());
        QCOMPARE(secret("accessToken"), fresh["access_token"].toString().toUtf8());
        QCOMPARE(secret("refreshToken"), fresh["refresh_token"].toString().toUtf8());
        QVERIFY(holdsSession());
        QCOMPARE(m_defaults->boolValue("isSignedIn"), true);
        // The new session, still valid, is served without a refresh.
        const ValidOutcome next = askValidSession();
        QVERIFY(next.pair);
        QCOMPARE(next.pair->accessToken, fresh["access_token"].toString());
    }

    // A refresh of the old session answered after a new sign-in: its caller gets no tokens of the
    // old account, and a caller asking about the new session is not served by that late answer.
    void lateRefreshServesNoNewerSession()
    {
        // An account with its own e-mail, so any data of it that leaked into the new session would
        // show.
        const QJsonObject old = issue(QJsonObject{{"email", "old@example.com"}});
        seed(old["access_token"].toString(), old["refresh_token"].toString(), now() - 10, QString("old@example.com"));
        // The old account's refresh answer, scripted to arrive a second late.
        const QJsonObject oldRefreshed{{"access_token", "old-account-access"}, {"refresh_token", "old-account-refresh"},
            {"expires_in", 3600}, {"user", QJsonObject{{"id", "user-old"}, {"email", "old@example.com"}}}};
        QVERIFY(m_standin.control("auth",
            {{"respond", QJsonObject{{"endpoint", "refresh"}, {"json", oldRefreshed}, {"delayMs", 1000}}}}));
        QTest::ignoreMessage(QtInfoMsg, "Session expired or empty, refreshing...");
        auto early = std::make_shared<ValidOutcome>();
        m_manager->validSession([early](const std::optional<TokenPair>& pair) {
            early->pair = pair;
            early->answered = true;
        });
        QTRY_COMPARE(count("refreshCount"), 1);
        // The script goes back to a plain refresh once the old request is in flight, so the new
        // session's refresh gets a normal answer.
        QVERIFY(m_standin.control("auth", {{"respond", QJsonObject{{"endpoint", "refresh"}}}}));

        QJsonObject fresh;
        QVERIFY(signIn(&fresh));                         // while the old session's refresh is on its way
        clock().current = clock().current.addSecs(7200); // the new session wants a refresh too
        QTest::ignoreMessage(QtInfoMsg, "Session expired or empty, refreshing...");
        auto late = std::make_shared<ValidOutcome>();
        m_manager->validSession([late](const std::optional<TokenPair>& pair) {
            late->pair = pair;
            late->answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(early->answered && late->answered, 5000);

        // early gets no pair though its answer succeeded, because it concerned the old session;
        // late gets a refresh of the new one.
        QVERIFY(!early->pair);
        QVERIFY(late->pair);
        // Two refreshes: the late caller was not handed the old session's answer.
        QCOMPARE(count("refreshCount"), 2);
        QVERIFY(late->pair->accessToken != "old-account-access");
        // The refresh token differs from the one issued at sign-in, so the late pair came from
        // refreshing the new session.
        QVERIFY(late->pair->refreshToken != fresh["refresh_token"].toString()); // refreshed from the new one
        QCOMPARE(m_manager->accessToken(), late->pair->accessToken);
        QCOMPARE(secret("refreshToken"), late->pair->refreshToken.toUtf8());
        QCOMPARE(m_manager->email(), QStringLiteral("ada@example.com"));
    }

    // Refused otherwise than by 400/401, or answered unreadably: the token copies go; the
    // client's session and the signed-in state stay.
    void otherRefreshFailuresRemoveTheTokenCopies_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        // Statuses other than 400 or 401, and an unreadable body, take this path instead of the
        // sign-out.
        QTest::newRow("forbidden (403)") << QJsonObject{{"status", 403}};
        QTest::newRow("not found (404)") << QJsonObject{{"status", 404}};
        QTest::newRow("unreadable") << QJsonObject{{"status", 200}, {"body", "{oops"}};
    }
    void otherRefreshFailuresRemoveTheTokenCopies()
    {
        QFETCH(QJsonObject, answer);
        QVERIFY(signIn());
        QVERIFY(holdsTokenMirrors());
        clock().current = clock().current.addSecs(7200);
        answer.insert("endpoint", "refresh");
        QVERIFY(m_standin.control("auth", {{"respond", answer}}));
        // All three rows log as an unreadable answer, together with the unusable-answer warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to refresh session: unreadable answer"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The auth service's answer to .* is unusable: "));

        QVERIFY(!askValidSession().pair);

        // Only the mirrors go; the encoded session and the signed-in state are kept.
        QVERIFY(!holdsTokenMirrors());
        QVERIFY(holdsSession());
        QVERIFY(m_manager->isSignedIn());
    }

    void malformedAccessTokenIsRefused_data()
    {
        const auto b64 = [](const QByteArray& text) {
            // Base64url without padding, the encoding of JWT sections.
            return QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        // A valid header; each row breaks only the payload or the number of sections.
        const QString header = b64("{\"alg\":\"HS256\",\"typ\":\"JWT\"}");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("why");
        QTest::newRow("empty") << ""
                               << "empty token";
        QTest::newRow("one section") << "not-a-jwt"
                                     << "not three dot-separated sections";
        QTest::newRow("four sections") << header + ".e30.sig.extra"
                                       << "not three dot-separated sections";
        QTest::newRow("payload not base64url") << header + ".@@@.sig"
                                               << "payload is not base64url";
        QTest::newRow("payload not JSON") << header + '.' + b64("hello") + ".sig"
                                          << "payload is not a JSON object";
        QTest::newRow("payload a JSON array") << header + '.' + b64("[1]") + ".sig"
                                              << "payload is not a JSON object";
        QTest::newRow("no exp claim") << header + '.' + b64("{\"sub\":\"u\"}") + ".sig"
                                      << "payload has no numeric \"exp\"";
        QTest::newRow("exp not a number") << header + '.' + b64("{\"exp\":\"soon\"}") + ".sig"
                                          << "payload has no numeric \"exp\"";
    }
    void malformedAccessTokenIsRefused()
    {
        QFETCH(QString, token);
        QFETCH(QString, why);
        // The reason holds dots and quotes, so it is escaped; the match ends after the reason, so
        // anything following it is allowed.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                "^Failed to set initial session: malformed access token \\(" + QRegularExpression::escape(why)));

        const SetOutcome outcome = setSession(token, "some-refresh-token");

        QVERIFY(outcome.answered);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind, AuthError::Kind::MalformedToken);
        QCOMPARE(count("userCount") + count("refreshCount"), 0);
        QVERIFY(!holdsSession());
        QVERIFY(!holdsTokenMirrors());
        QVERIFY(!m_manager->isSignedIn());
    }

    void setSessionStoresWhatTheServiceReports_data()
    {
        QTest::addColumn<QJsonObject>("who");
        // An expired access token makes setSession refresh instead of looking the user up; a user
        // with only a phone gets the not-found text.
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("email");
        QTest::newRow("current tokens") << QJsonObject{{"email", "ada@example.com"}} << false << "ada@example.com";
        QTest::newRow("expired access token") << QJsonObject{{"email", "ada@example.com"}} << true << "ada@example.com";
        QTest::newRow("user without e-mail") << QJsonObject{{"phone", "+15550100"}} << false << "Email not found";
    }
    void setSessionStoresWhatTheServiceReports()
    {
        QFETCH(QJsonObject, who);
        QFETCH(bool, expired);
        QFETCH(QString, email);
        // A lifetime of -60 issues tokens already expired by a minute; it is set back to 3600
        // right after the issue.
        if (expired)
            QVERIFY(m_standin.control("auth", {{"accessTokenLifetime", -60}}));
        const QJsonObject issued = issue(who);
        QVERIFY(m_standin.control("auth", {{"accessTokenLifetime", 3600}}));
        const QString access = issued["access_token"].toString();
        const QString refresh = issued["refresh_token"].toString();
        QSignalSpy signedIn(m_manager.get(), &AccountSession::isSignedInChanged);

        const SetOutcome outcome = setSession(access, refresh);

        QVERIFY(outcome.answered);
        QVERIFY(!outcome.error);
        QTRY_COMPARE(m_manager->email(), email);
        QVERIFY(m_manager->isSignedIn());
        QCOMPARE(m_defaults->boolValue("isSignedIn"), true);
        // Current tokens: one user lookup, no refresh, tokens kept. Expired: one refresh, no
        // lookup, and the held tokens differ from the issued ones.
        QCOMPARE(count("userCount"), expired ? 0 : 1);
        QCOMPARE(count("refreshCount"), expired ? 1 : 0);
        QCOMPARE(m_manager->accessToken() == access, !expired);
        QCOMPARE(m_manager->refreshToken() == refresh, !expired);
        QCOMPARE(secret("accessToken"), m_manager->accessToken().toUtf8());
        QCOMPARE(secret("refreshToken"), m_manager->refreshToken().toUtf8());
        // Tokens go to the secret store only, never to the plain defaults.
        QVERIFY(!m_defaults->contains("accessToken"));
        QVERIFY(!m_defaults->contains("refreshToken"));
        for (const QJsonValue& request : m_standin.requests()) {
            // Each request except the test's own password grant carries the manager's anon key.
            if (!request["query"].toString().contains("grant_type=password")) // the test's own sign-in
                QCOMPARE(request["headers"]["apikey"].toString(), QString("test-anon-key"));
        }

        // A restart finds the same session in the secret store, without asking the service.
        m_manager = makeManager();
        // A new manager over the same stores: the session comes from the secret store and
        // refreshCount stays as it was.
        const ValidOutcome restored = askValidSession();
        QVERIFY(restored.pair);
        QCOMPARE(restored.pair->accessToken, QString::fromUtf8(secret("accessToken")));
        QCOMPARE(count("refreshCount"), expired ? 1 : 0);
    }

    void fetchUserEmail_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<std::optional<QString>>("storedEmail");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("signedIn");
        // Only a stored session with an e-mail signs in; a session without one, or none at all,
        // shows the not-found text.
        QTest::newRow("user with e-mail")
            << true << std::optional<QString>("ada@example.com") << "ada@example.com" << true;
        QTest::newRow("user without e-mail") << true << std::optional<QString>() << "Email not found" << false;
        QTest::newRow("no session stored") << false << std::optional<QString>() << "Email not found" << false;
    }
    void fetchUserEmail()
    {
        QFETCH(bool, stored);
        QFETCH(std::optional<QString>, storedEmail);
        QFETCH(QString, email);
        QFETCH(bool, signedIn);
        if (stored) {
            // Valid for a minute, so the stored session needs no refresh.
            seed("a.b.c", "r", now() + 60, storedEmail);
            QTest::ignoreMessage(QtInfoMsg, "Got some session");
        } else {
            QTest::ignoreMessage(QtInfoMsg, "No data found for key auth-session");
            QTest::ignoreMessage(QtWarningMsg, "Failed to get session: auth session missing");
        }
        // Before the fetch, the e-mail reads as the loading text.
        QCOMPARE(m_manager->email(), QString("Loading..."));
        bool done = false;

        m_manager->fetchUserEmail([&done] { done = true; });

        QTRY_VERIFY(done);
        QCOMPARE(m_manager->email(), email);
        QCOMPARE(m_manager->isSignedIn(), signedIn);
    }

    void unusableStoredSession_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Bytes that are not UTF-8, JSON without a refresh token, and JSON cut off midway.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x00\x01", 4);
        QTest::newRow("JSON without refresh token") << QByteArray("{\"access_token\":\"a\"}");
        QTest::newRow("truncated JSON") << QByteArray("{\"access_token\":\"a\",\"refr");
    }
    void unusableStoredSession()
    {
        QFETCH(QByteArray, bytes);
        secrets().values.insert(AuthClient::kSessionKey, bytes);
        // Picks the info line to expect: a byte count when the bytes decode as UTF-8, a conversion
        // failure when they do not.
        const bool utf8 = !QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter);
        QTest::ignoreMessage(QtInfoMsg,
            utf8 ? qPrintable(QStringLiteral("retrieved auth-session %1 bytes").arg(bytes.size()))
                 : "Data could not be converted to string");
        // The dropped-session warning names only the byte count, never the stored bytes.
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(QStringLiteral("The stored session is unreadable (%1 bytes); it is dropped").arg(bytes.size())));
        QTest::ignoreMessage(QtWarningMsg, "Failed to get session: auth session missing");

        QVERIFY(!askValidSession().pair);

        QVERIFY(!holdsSession());
        QVERIFY(m_standin.requests().isEmpty());
    }

    void signOutEndsTheSessionEverywhere()
    {
        QJsonObject issued;
        QVERIFY(signIn(&issued));
        QSignalSpy signedIn(m_manager.get(), &AccountSession::isSignedInChanged);
        bool done = false;

        m_manager->signOut([&done] { done = true; });

        QTRY_VERIFY(done);
        // isSignedInChanged fires exactly once for the sign-out.
        QCOMPARE(signedIn.count(), 1);
        QVERIFY(!m_manager->isSignedIn());
        QCOMPARE(m_manager->accessToken(), QString());
        QCOMPARE(m_manager->email(), AccountSession::kEmailNotFound);
        QCOMPARE(m_defaults->boolValue("isSignedIn"), false);
        QVERIFY(!holdsSession());
        QVERIFY(!holdsTokenMirrors());
        // One logout reached the service, and it has no live refresh token left.
        QCOMPARE(count("logoutCount"), 1);
        QCOMPARE(count("liveRefreshTokens"), 0);
        // The last request is the logout, sent with the issued access token as its bearer.
        QCOMPARE(m_standin.requests().last().toObject()["headers"].toObject()["authorization"].toString(),
            "Bearer " + issued["access_token"].toString());
    }

    void noTokenReachesTheLog()
    {
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { messages << message; });
        QJsonObject issued;
        // Sign-in, a refresh two hours later and a sign-out all log while the handler collects.
        const bool signedIn = signIn(&issued);
        clock().current = clock().current.addSecs(7200);
        const ValidOutcome refreshed = askValidSession();
        m_manager->signOut();
        (void)QTest::qWaitFor([this] { return !m_manager->isSignedIn(); }, 5000);
        qInstallMessageHandler(previous);

        QVERIFY(signedIn);
        QVERIFY(refreshed.pair);
        // At least five messages, so the check runs over the real logging of all three steps.
        QVERIFY(messages.size() >= 5);
        const QStringList tokens{issued["access_token"].toString(), issued["refresh_token"].toString(),
            refreshed.pair->accessToken, refreshed.pair->refreshToken};
        for (const QString& message : std::as_const(messages))
            for (const QString& token : tokens)
                QVERIFY2(!message.contains(token), qPrintable("a token was logged in: " + message.left(40)));
        // The session write is logged as a byte count alone, in the exact spelling this pattern
        // expects.
        QVERIFY(!messages.filter(QRegularExpression("^stroring auth-session \\d+ bytes$")).isEmpty());
    }
};

// GUI-less main: the session code needs an event loop for its requests but no widgets.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
