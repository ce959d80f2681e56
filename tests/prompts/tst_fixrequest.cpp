#include "FixRoadFakes.h"
#include "StandinProcess.h"

#include "AccessibilityService.h"
#include "AppConfig.h"
#include "ClipboardNotices.h"
#include "LoadingRing.h"
#include "SessionTokenSource.h"
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "TextFixController.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(Paster::Outcome)

// The fix request against the stand-in backend: what it sends, that every failure is visible and
// harmless (no paste, no clipboard change, ring gone, flag reset), where an answer goes that
// could not be pasted, and that only the newest fix may reach a window.
namespace {

class FakeRing final : public LoadingRing {
public:
    void showAtPointer() override
    {
        shown = true;
        ++shows;
    }
    void stop() override { shown = false; }
    bool shown = false;
    int shows = 0;
};

// Answers at once, after delayMs (a slow refresh), or never (delayMs < 0).
class FakeSession final : public SessionTokenSource {
public:
    void validSession(ValidSessionCallback done) override
    {
        if (delayMs == 0) {
            done(tokens);
        } else if (delayMs > 0) {
            QTimer::singleShot(delayMs, [this, done] {
                ++lateAnswers;
                done(tokens);
            });
        }
    }
    std::optional<TokenPair> tokens;
    int delayMs = 0;
    int lateAnswers = 0;
};

} // namespace

class TestFixRequest : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    TemporaryDefaults m_defaults{TemporaryDefaults::Scope::Private};
    std::unique_ptr<TextFixController> m_controller;
    static constexpr quint64 sourceWindow = 0x1200003;

    FakeRing m_ring;
    std::unique_ptr<FakePaster> m_paster;
    FakeSession m_session;
    bool m_withSessionProvider = true;
    std::optional<QString> m_deviceId;
    RecordingAnalytics m_analytics;
    QStringList m_notices;
    int m_applied = 0;

    static WindowInfo window(quint64 id)
    {
        WindowInfo info;
        info.id = id;
        return info;
    }

    void makeController()
    {
        m_controller.reset();
        TextFixController::Services services;
        services.session = m_withSessionProvider ? &m_session : nullptr;
        services.analytics = &m_analytics;
        services.ring = &m_ring;
        services.defaults = m_defaults.get();
        m_controller = std::make_unique<TextFixController>(*m_paster, m_deviceId, services);
        connect(m_controller.get(), &TextFixController::notice, this,
            [this](const QString& text) { m_notices << text; });
        connect(m_controller.get(), &TextFixController::textNotice, this,
            [this](const TextNotice& notice) { m_notices << ClipboardNotices::said(notice).words; });
        connect(m_controller.get(), &TextFixController::applied, this, [this] { ++m_applied; });
    }

    // Runs one fix to its end and says whether it succeeded.
    bool runFix(const QString& text, const QString& prompt, bool replyMode = false,
        TextFixController::Completion completion = {}, TextFixController::Failure failure = {},
        quint64 source = sourceWindow)
    {
        QSignalSpy finished(m_controller.get(), &TextFixController::fixFinished);
        m_controller->triggerFix(text, FixMode::fixSpelling, prompt, replyMode, std::move(completion),
            std::move(failure), window(source));
        if (!finished.wait(10000))
            return false;
        return finished.last().at(1).toBool();
    }

    QJsonObject lastReceived() { return m_standin.state("fix").value("last").toObject(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        Timings timings = Timings::fast();
        timings.fixRequestTimeoutMs = 500;
        Timings::setCurrent(timings);
    }

    void init()
    {
        QVERIFY(m_standin.reset());
        m_defaults.renew();
        m_ring = FakeRing();
        m_paster = std::make_unique<FakePaster>();
        m_session.tokens = TokenPair{QStringLiteral("access-1"), QStringLiteral("refresh-1")};
        m_session.delayMs = 0;
        m_session.lateAnswers = 0;
        m_withSessionProvider = true;
        m_deviceId = QStringLiteral("DEVICE-1");
        m_analytics.events.clear();
        m_notices.clear();
        m_applied = 0;
        makeController();
    }

    void cleanup()
    {
        m_controller.reset();
        m_paster.reset();
    }

    void requestCarriesBodyAndHeaders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("replyMode");
        QTest::addColumn<QString>("session"); // "access/refresh", "none" (signed out), "no provider"
        QTest::addColumn<bool>("gpt4");
        QTest::addColumn<QString>("deviceId"); // "" : none
        QTest::newRow("signed in") << "  hello world \n"
                                   << "Fix it." << false << "a1/r1" << false << "DEV";
        QTest::newRow("empty refresh token") << "hello"
                                             << "Fix it." << false << "a1/" << true << "DEV";
        QTest::newRow("signed out") << "hello"
                                    << "Fix it." << false << "none" << false << "DEV";
        QTest::newRow("no session manager") << "hello"
                                            << "Fix it." << false << "no provider" << false << "DEV";
        QTest::newRow("empty prompt sends command") << "hello"
                                                    << "" << false << "a1/r1" << false << "DEV";
        QTest::newRow("no device id") << "hello"
                                      << "Fix it." << false << "a1/r1" << false << "";
        QTest::newRow("reply mode, empty text") << ""
                                                << "Say hi" << true << "a1/r1" << false << "DEV";
    }

    void requestCarriesBodyAndHeaders()
    {
        QFETCH(QString, text);
        QFETCH(QString, prompt);
        QFETCH(bool, replyMode);
        QFETCH(QString, session);
        QFETCH(bool, gpt4);
        QFETCH(QString, deviceId);
        m_withSessionProvider = session != "no provider";
        m_session.tokens = std::nullopt;
        if (session.contains('/'))
            m_session.tokens = TokenPair{session.section('/', 0, 0), session.section('/', 1)};
        m_deviceId = deviceId.isEmpty() ? std::nullopt : std::optional<QString>(deviceId);
        m_defaults->setBool("isGPT4Selected", gpt4);
        makeController();
        m_controller->setCollectedContext("line one\nline two");

        runFix(text, prompt, replyMode);
        const QJsonObject received = lastReceived();
        const QJsonObject headers = received.value("headers").toObject();
        const QJsonObject body = received.value("body").toObject();
        QCOMPARE(headers.value("content-type").toString(), QString("application/json"));
        QCOMPARE(headers.value("buildnumber").toString(), AppConfig::buildNumber());
        QCOMPARE(headers.value("version").toString(), AppConfig::version());
        QCOMPARE(headers.value("device_id").toString(), deviceId.isEmpty() ? QString("Unknown") : deviceId);
        QCOMPARE(headers.value("authorization").toString(), session == "a1/r1" ? QString("Bearer a1") : QString());
        QCOMPARE(body.value("selectedText").toString(), text);
        QCOMPARE(body.contains("prompt"), !prompt.isEmpty());
        QCOMPARE(body.value("prompt").toString(), prompt);
        QCOMPARE(body.value("command").toString(), prompt.isEmpty() ? QString("FIX_SPELLING") : QString());
        QCOMPARE(body.value("context").toString(), replyMode ? QString("line one\nline two") : QString());
        QCOMPARE(body.value("use_gpt4").toBool(true), gpt4);
        QCOMPARE(body.size(), 4);
    }

    void headersAreSetInOrder()
    {
        FixRequest request;
        request.session = TokenPair{QStringLiteral("a"), QStringLiteral("r")};
        QCOMPARE(request.networkRequest().rawHeaderList(),
            (QList<QByteArray>{"Content-Type", "buildNumber", "version", "Authorization", "device_id"}));
        request.session.reset();
        request.version.clear();
        QCOMPARE(request.networkRequest().rawHeader("version"), QByteArray("N/A"));
        QCOMPARE(request.networkRequest().rawHeader("device_id"), QByteArray("Unknown"));
    }

    void successPastesIntoTheSourceWindow()
    {
        QList<bool> flags;
        connect(m_controller.get(), &TextFixController::sharedDataChanged, this,
            [this, &flags] { flags << m_controller->isFixing(); });
        QSignalSpy pasted(m_controller.get(), &TextFixController::pasted);
        QVERIFY(runFix("hello world", "Fix Grammar please"));
        QCOMPARE(m_paster->pastes.size(), 1);
        QCOMPARE(m_paster->pastes.first().text, QString("Hello world."));
        QCOMPARE(m_paster->pastes.first().selection, QString("hello world")); // framed by the text that was sent
        QCOMPARE(m_paster->pastes.first().window, sourceWindow);
        QVERIFY(pasted.wait(1000));
        QCOMPARE(pasted.first().at(0).toInt(), m_controller->generation());
        QCOMPARE(flags, (QList<bool>{true, false}));
        QCOMPARE(m_analytics.events, QStringList{"Trigger fix"});
        QCOMPARE(m_ring.shows, 1);
        QVERIFY(!m_ring.shown);
        QCOMPARE(m_applied, 1);
        QVERIFY(m_paster->copies.isEmpty());
        QVERIFY(m_notices.isEmpty());
    }

    void hugeReplyArrivesWhole()
    {
        QVERIFY(m_standin.control("fix", {{"mode", "huge"}, {"size", 3000000}}));
        // 3 MB may take longer than the short test time-out on a loaded machine.
        const Timings shortTimings = Timings::current();
        Timings patient = shortTimings;
        patient.fixRequestTimeoutMs = 10000;
        Timings::setCurrent(patient);
        const bool ok = runFix("hello", "p");
        Timings::setCurrent(shortTimings);
        QVERIFY(ok);
        QCOMPARE(m_paster->pastes.size(), 1);
        QCOMPARE(m_paster->pastes.first().text.size(), 3000000);
    }

    void failuresAreVisibleAndHarmless_data()
    {
        QTest::addColumn<QString>("script"); // JSON for /__control/fix; "down": no backend
        QTest::addColumn<bool>("replyMode");
        QTest::addColumn<QString>("notice"); // a part of the notice the user sees
        QTest::addColumn<int>("timeoutMs");  // the request's time-out; 0: the short one of this test
        const QString empty = "came back empty";
        const QString unread = "could not be read";
        QTest::newRow("backend down") << "down" << false << "could not reach" << 0;
        QTest::newRow("401") << R"({"mode":"status","status":401})" << false << "sign in" << 0;
        QTest::newRow("no token, 401") << R"({"requireAuth":true})" << false << "sign in" << 0;
        QTest::newRow("500") << R"({"mode":"status","status":500})" << false << "server error 500" << 0;
        QTest::newRow("201 is no success") << R"({"mode":"status","status":201})" << false << "server error 201" << 0;
        QTest::newRow("time-out") << R"({"mode":"hang"})" << false << "too long" << 0;
        // Every byte comes well within the time-out, the whole answer long after it.
        QTest::newRow("answer a byte at a time")
            << R"({"mode":"trickle","intervalMs":100})" << false << "too long" << 0;
        QTest::newRow("connection dropped") << R"({"mode":"drop"})" << false << "could not reach" << 0;
        QTest::newRow("empty body") << R"({"mode":"empty"})" << false << empty << 0;
        QTest::newRow("empty fixed text") << R"({"mode":"emptyFixed"})" << false << empty << 0;
        QTest::newRow("blanks only") << R"({"mode":"text","text":"   "})" << false << empty << 0;
        QTest::newRow("line breaks and tabs") << R"({"mode":"text","text":"
	
"})" << false << empty << 0;
        QTest::newRow("no-break and em spaces") << R"({"mode":"text","text":"  "})" << false << empty << 0;
        QTest::newRow("zero-width characters") << R"({"mode":"text","text":" ​﻿ "})" << false << empty << 0;
        QTest::newRow("characters that draw nothing")
            << R"({"mode":"text","text":"\u2800 \u3164\u115F\u1160\uFFA0"})" << false << empty << 0;
        QTest::newRow("reply mode, blanks only") << R"({"mode":"text","text":" 
 "})" << true << empty << 0;
        QTest::newRow("malformed JSON") << R"({"mode":"malformed"})" << false << unread << 0;
        QTest::newRow("fixed is no string") << R"({"mode":"noFixed"})" << false << unread << 0;
        // The redirect's target answers a fix too: following it would paste that, and send the token there.
        QTest::newRow("redirect") << R"({"mode":"redirect"})" << false << "redirected" << 0;
        QTest::newRow("permanent redirect") << R"({"mode":"redirect","status":308})" << false << "redirected" << 0;
        // 100 MB at a pace that takes longer than the time-out: only an answer dropped as soon as
        // it passes the bound ends as "too large" rather than "too long".
        QTest::newRow("100 MB announced") << R"({"mode":"flood"})" << false << "too large" << 5000;
        QTest::newRow("100 MB not announced")
            << R"({"mode":"flood","declareLength":false})" << false << "too large" << 5000;
        QTest::newRow("reply mode, 500") << R"({"mode":"status","status":500})" << true << "server error 500" << 0;
    }

    void failuresAreVisibleAndHarmless()
    {
        QFETCH(QString, script);
        QFETCH(bool, replyMode);
        QFETCH(QString, notice);
        QFETCH(int, timeoutMs);
        const QByteArray backend = qgetenv("QUILLO_BACKEND_URL");
        if (script == "down")
            qputenv("QUILLO_BACKEND_URL", "http://127.0.0.1:1");
        else
            QVERIFY(m_standin.control("fix", QJsonDocument::fromJson(script.toUtf8()).object()));
        if (script.contains("requireAuth"))
            m_session.tokens = std::nullopt;
        const Timings shortTimings = Timings::current();
        if (timeoutMs) {
            Timings timings = shortTimings;
            timings.fixRequestTimeoutMs = timeoutMs;
            Timings::setCurrent(timings);
        }
        int completions = 0;
        QStringList failures;
        const bool ok = runFix(
            "hello", "p", replyMode, [&](const QString&) { ++completions; },
            [&](const QString& told) { failures << told; });
        Timings::setCurrent(shortTimings);
        qputenv("QUILLO_BACKEND_URL", backend);

        QVERIFY(!ok);
        QVERIFY(m_paster->pastes.isEmpty());
        QVERIFY(m_paster->copies.isEmpty());
        QCOMPARE(completions, 0);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(m_notices, failures);
        QVERIFY2(failures.first().contains(notice), qPrintable(failures.first()));
        QVERIFY(!m_ring.shown);
        QVERIFY(!m_controller->isFixing());
        QCOMPARE(m_applied, 0);
        if (script != "down")
            QCOMPARE(m_standin.state("fix").value("elsewhere").toInt(), 0);
    }

    // The fix's time (500 ms here) runs from the key press: the session refresh it waits for
    // uses it up instead of delaying the start of the request's own.
    void slowSessionUsesUpTheFixsTime_data()
    {
        QTest::addColumn<int>("sessionMs"); // < 0: the session never comes
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("sent");
        QTest::newRow("session never ready") << -1 << "" << false;
        QTest::newRow("session ready after the fix's time") << 1000 << "" << false;
        QTest::newRow("session and answer together too slow") << 300 << R"({"mode":"slow","delayMs":350})" << true;
    }
    void slowSessionUsesUpTheFixsTime()
    {
        QFETCH(int, sessionMs);
        QFETCH(QString, script);
        QFETCH(bool, sent);
        m_session.delayMs = sessionMs;
        if (!script.isEmpty())
            QVERIFY(m_standin.control("fix", QJsonDocument::fromJson(script.toUtf8()).object()));

        QVERIFY(!runFix("hello", "p"));

        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.first().contains("too long"), qPrintable(m_notices.first()));
        QVERIFY(!m_ring.shown);
        QVERIFY(!m_controller->isFixing());
        if (sessionMs > 0)
            QTRY_COMPARE(m_session.lateAnswers, 1);
        // A session that comes after the fix ended sends nothing.
        QCOMPARE(m_standin.state("fix").value("count").toInt(), sent ? 1 : 0);
        QVERIFY(m_paster->pastes.isEmpty());
    }

    void unfixableTextIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("replyMode");
        QTest::addColumn<QString>("noticeHolds");
        // One character over the cap is how a capture hands over a selection it had to cut.
        const QString overCap(AccessibilityService::maxSelectionChars + 1, QLatin1Char('a'));
        const QString limit = QLocale().toString(AccessibilityService::maxSelectionChars);
        QTest::newRow("blank") << " \n\t " << false << "Select some text";
        QTest::newRow("over the cap") << overCap << false << limit;
        QTest::newRow("over the cap, reply mode") << overCap << true << limit;
    }
    void unfixableTextIsRefused()
    {
        QFETCH(QString, text);
        QFETCH(bool, replyMode);
        QFETCH(QString, noticeHolds);
        QSignalSpy started(m_controller.get(), &TextFixController::fixStarted);
        QStringList failures;
        m_controller->triggerFix(
            text, FixMode::fixSpelling, "p", replyMode, {}, [&](const QString& notice) { failures << notice; },
            replyMode ? WindowInfo() : window(sourceWindow));
        QCoreApplication::processEvents();
        QCOMPARE(started.count(), 0);
        QCOMPARE(m_ring.shows, 0);
        QVERIFY(m_analytics.events.isEmpty());
        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.first().contains(noticeHolds), qPrintable(m_notices.first()));
        if (replyMode) // the picker leaves its loading state
            QCOMPARE(failures, m_notices);
        QVERIFY(m_paster->pastes.isEmpty());
        QCOMPARE(m_standin.state("fix").value("count").toInt(), 0);
    }

    void replyModeHandsTheTextBack()
    {
        QStringList replies;
        QVERIFY(runFix("", "say hi", true, [&](const QString& text) { replies << text; }));
        QCOMPARE(replies, QStringList{"Reply: Say hi."});
        QVERIFY(m_paster->pastes.isEmpty());
        QVERIFY(m_paster->copies.isEmpty());
        QCOMPARE(m_applied, 0);
    }

    void answerNotPastedIsOnTheClipboard_data()
    {
        QTest::addColumn<bool>("hasSource");
        QTest::addColumn<Paster::Outcome>("outcome"); // what the paster made of it
        QTest::addColumn<QString>("notice");
        const QString movedAway = "The fixed text is on the clipboard: you had moved to another window.";
        const QString notPasted = "The fixed text is on the clipboard: it could not be pasted.";
        QTest::newRow("no source window")
            << false << Paster::Outcome::NoWindow << "The fixed text is on the clipboard.";
        QTest::newRow("user moved to another window") << true << Paster::Outcome::MovedOn << movedAway;
        QTest::newRow("source cannot be activated") << true << Paster::Outcome::NotActivated << notPasted;
        QTest::newRow("source closed") << true << Paster::Outcome::WindowGone << notPasted;
        QTest::newRow("paste chord refused") << true << Paster::Outcome::KeysUnavailable << notPasted;
    }

    void answerNotPastedIsOnTheClipboard()
    {
        QFETCH(bool, hasSource);
        QFETCH(Paster::Outcome, outcome);
        QFETCH(QString, notice);
        m_paster->outcome = outcome;
        QSignalSpy pasted(m_controller.get(), &TextFixController::pasted);
        QVERIFY(runFix("hello", "p", false, {}, {}, hasSource ? sourceWindow : 0));
        QTRY_COMPARE(m_notices, QStringList{notice});
        QVERIFY(m_paster->copies.isEmpty()); // the paster leaves it there: the user's own Copy is another thing
        QCOMPARE(m_paster->pastes.size(), 1);
        QCOMPARE(pasted.count(), 0);
        QCOMPARE(m_applied, 1); // the picker is done with it all the same
    }

    void onlyTheNewestFixReachesAWindow()
    {
        QVERIFY(m_standin.control("fix", {{"queue", QJsonArray{QJsonObject{{"mode", "slow"}, {"delayMs", 300}}}}}));
        constexpr quint64 firstWindow = 0x2400007;
        QSignalSpy finished(m_controller.get(), &TextFixController::fixFinished);
        m_controller->triggerFix("first text", FixMode::fixSpelling, "p", false, {}, {}, window(firstWindow));
        // The second fix starts once the first one is on the wire.
        QTRY_COMPARE(m_standin.state("fix").value("count").toInt(), 1);
        QVERIFY(runFix("second text", "p"));
        QCOMPARE(m_paster->pastes.size(), 1);
        QCOMPARE(m_paster->pastes.first().text, QString("Second text."));
        QCOMPARE(m_paster->pastes.first().window, sourceWindow);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toInt(), m_controller->generation());
        QCOMPARE(m_ring.shows, 2);
        QVERIFY(!m_ring.shown);
        QVERIFY(!m_controller->isFixing());
    }

    // A slow answer, and one that never comes: the ring shows until the request ends, then goes.
    void ringLastsAsLongAsItsRequest_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ok");
        QTest::newRow("slow answer") << R"({"mode":"slow","delayMs":1500})" << true;
        QTest::newRow("no answer until the time-out") << R"({"mode":"hang"})" << false;
    }
    void ringLastsAsLongAsItsRequest()
    {
        QFETCH(QString, script);
        QFETCH(bool, ok);
        QVERIFY(m_standin.control("fix", QJsonDocument::fromJson(script.toUtf8()).object()));
        QSignalSpy finished(m_controller.get(), &TextFixController::fixFinished);
        const Timings shortTimings = Timings::current();
        Timings timings = shortTimings;
        timings.fixRequestTimeoutMs = 2000;
        Timings::setCurrent(timings);
        m_controller->triggerFix("late", FixMode::fixSpelling, "p", false, {}, {}, window(sourceWindow));
        // The ring and the request end in the same turn: a ring gone earlier is seen here.
        QVERIFY(QTest::qWaitFor([&] { return !m_ring.shown || finished.count() > 0; }, 10000));
        Timings::setCurrent(shortTimings);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(1).toBool(), ok);
        QVERIFY(!m_ring.shown);
        QCOMPARE(m_paster->pastes.size(), ok ? 1 : 0);
    }

    // A reply-mode fix replaced by a newer one ends visibly: its picker is told, once; the newer
    // one goes on and answers.
    void replacedReplyModeFixSaysSo()
    {
        QVERIFY(m_standin.control("fix", {{"queue", QJsonArray{QJsonObject{{"mode", "slow"}, {"delayMs", 300}}}}}));
        QStringList firstFailures, firstReplies;
        m_controller->triggerFix(
            "", FixMode::fixSpelling, "answer", true, [&](const QString& text) { firstReplies << text; },
            [&](const QString& notice) { firstFailures << notice; });
        QTRY_COMPARE(m_standin.state("fix").value("count").toInt(), 1);
        QStringList secondReplies, secondFailures;
        QVERIFY(runFix(
            "", "say hi", true, [&](const QString& text) { secondReplies << text; },
            [&](const QString& notice) { secondFailures << notice; }));
        QCOMPARE(firstFailures.size(), 1);
        QVERIFY2(firstFailures.first().contains("newer fix"), qPrintable(firstFailures.first()));
        QCOMPARE(secondReplies, QStringList{"Reply: Say hi."});
        QVERIFY(secondFailures.isEmpty());
        QVERIFY(firstReplies.isEmpty());
    }

    void busyFlagLeftByACrashIsClearedAtStart()
    {
        m_defaults->setBool("fixxxxing", true);
        makeController();
        QCOMPARE(m_defaults->boolValue("fixxxxing"), false);
    }
};

QTEST_GUILESS_MAIN(TestFixRequest)
#include "tst_fixrequest.moc"
