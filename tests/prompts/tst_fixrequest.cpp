#include "StandinProcess.h"

#include "AccessibilityService.h"
#include "AppConfig.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "TextFixController.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The fix request against the stand-in backend: what it sends, that every failure is visible and
// harmless (no paste, no clipboard change, ring gone, flag reset), and that only the newest fix
// may reach a window.
namespace {

class FakeRing final : public LoadingRing {
public:
    void show(const QPoint& at) override { shown = true; ++shows; center = at; }
    void stop() override { shown = false; }
    bool shown = false;
    int shows = 0;
    QPoint center;
};

// The window a fix came from, as the caller records it.
struct FakeTarget {
    bool stillThere = true;
    bool activates = true;
    bool pastes = true;
    QStringList pasted;
    QStringList over; // the selections the texts replaced
    int activations = 0;

    PasteTarget target()
    {
        return PasteTarget{[this] { return stillThere; },
            [this](std::function<void(bool)> done) { ++activations; done(activates); },
            [this](const QString& text, const QString& selection, std::function<void(bool)> done) {
                if (pastes) {
                    pasted << text;
                    over << selection;
                }
                done(pastes);
            }};
    }
};

} // namespace

class TestFixRequest : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<TextFixController> m_controller;
    FakeRing m_ring;
    FakeTarget m_target;
    SessionTokens m_session;
    bool m_withSessionProvider = true;
    std::optional<QString> m_deviceId;
    QStringList m_events;
    QStringList m_clipboard;
    QStringList m_notices;
    int m_pickerCloses = 0;

    void makeController()
    {
        TextFixController::Hooks hooks;
        if (m_withSessionProvider)
            hooks.session = [this](std::function<void(SessionTokens)> done) { done(m_session); };
        hooks.cursorPosition = [] { return QPoint(300, 200); };
        hooks.deviceId = [this] { return m_deviceId; };
        hooks.capture = [this](const QString& event, const QVariantMap&) { m_events << event; };
        hooks.setClipboardText = [this](const QString& text) { m_clipboard << text; };
        hooks.closePicker = [this] { ++m_pickerCloses; };
        hooks.ring = &m_ring;
        hooks.defaults = m_defaults.get();
        m_controller = std::make_unique<TextFixController>(hooks);
        connect(m_controller.get(), &TextFixController::notice, this, [this](const QString& text) { m_notices << text; });
    }

    // Runs one fix to its end and says whether it succeeded.
    bool runFix(const QString& text, const QString& prompt, bool replyMode = false,
        TextFixController::Completion completion = {}, TextFixController::Failure failure = {})
    {
        QSignalSpy finished(m_controller.get(), &TextFixController::fixFinished);
        m_controller->triggerFix(text, FixMode::fixSpelling, prompt, replyMode, std::move(completion),
            std::move(failure), m_target.target());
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
        timings.loadingRingLimitMs = 400;
        Timings::setCurrent(timings);
    }

    void init()
    {
        QVERIFY(m_standin.reset());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("%1.conf").arg(QTest::currentDataTag())
                                                                          + QTest::currentTestFunction()));
        m_ring = FakeRing();
        m_target = FakeTarget();
        m_session = std::make_pair(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        m_withSessionProvider = true;
        m_deviceId = QStringLiteral("DEVICE-1");
        m_events.clear();
        m_clipboard.clear();
        m_notices.clear();
        m_pickerCloses = 0;
        makeController();
    }

    void cleanup() { m_controller.reset(); }

    void requestCarriesBodyAndHeaders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("replyMode");
        QTest::addColumn<QString>("session"); // "access/refresh", "none" (signed out), "no provider"
        QTest::addColumn<bool>("gpt4");
        QTest::addColumn<QString>("deviceId"); // "" : none
        QTest::newRow("signed in") << "  hello world \n" << "Fix it." << false << "a1/r1" << false << "DEV";
        QTest::newRow("empty refresh token") << "hello" << "Fix it." << false << "a1/" << true << "DEV";
        QTest::newRow("signed out") << "hello" << "Fix it." << false << "none" << false << "DEV";
        QTest::newRow("no session manager") << "hello" << "Fix it." << false << "no provider" << false << "DEV";
        QTest::newRow("empty prompt sends command") << "hello" << "" << false << "a1/r1" << false << "DEV";
        QTest::newRow("no device id") << "hello" << "Fix it." << false << "a1/r1" << false << "";
        QTest::newRow("reply mode, empty text") << "" << "Say hi" << true << "a1/r1" << false << "DEV";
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
        m_session = std::nullopt;
        if (session.contains('/'))
            m_session = std::make_pair(session.section('/', 0, 0), session.section('/', 1));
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
        request.session = std::make_pair(QStringLiteral("a"), QStringLiteral("r"));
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
        QVERIFY(runFix("hello world", "Fix Grammar please"));
        QCOMPARE(m_target.pasted, QStringList{"Hello world."});
        QCOMPARE(m_target.over, QStringList{"hello world"}); // framed by the text that was sent
        QCOMPARE(m_target.activations, 1);
        QCOMPARE(flags, (QList<bool>{true, false}));
        QCOMPARE(m_events, QStringList{"Trigger fix"});
        QCOMPARE(m_ring.shows, 1);
        QCOMPARE(m_ring.center, QPoint(300, 200));
        QVERIFY(!m_ring.shown);
        QCOMPARE(m_pickerCloses, 1);
        QVERIFY(m_clipboard.isEmpty());
        QVERIFY(m_notices.isEmpty());
    }

    void hugeReplyArrivesWhole()
    {
        QVERIFY(m_standin.control("fix", {{"mode", "huge"}, {"size", 3000000}}));
        // 3 MB may take longer than the short test time-out on a loaded machine.
        const Timings shortTimings = Timings::current();
        Timings patient = shortTimings;
        patient.fixRequestTimeoutMs = 10000;
        patient.loadingRingLimitMs = 10000;
        Timings::setCurrent(patient);
        const bool ok = runFix("hello", "p");
        Timings::setCurrent(shortTimings);
        QVERIFY(ok);
        QCOMPARE(m_target.pasted.size(), 1);
        QCOMPARE(m_target.pasted.first().size(), 3000000);
    }

    void failuresAreVisibleAndHarmless_data()
    {
        QTest::addColumn<QString>("script"); // JSON for /__control/fix; "down": no backend
        QTest::addColumn<bool>("replyMode");
        QTest::newRow("backend down") << "down" << false;
        QTest::newRow("401") << R"({"mode":"status","status":401})" << false;
        QTest::newRow("no token, 401") << R"({"requireAuth":true})" << false;
        QTest::newRow("500") << R"({"mode":"status","status":500})" << false;
        QTest::newRow("201 is no success") << R"({"mode":"status","status":201})" << false;
        QTest::newRow("time-out") << R"({"mode":"hang"})" << false;
        QTest::newRow("connection dropped") << R"({"mode":"drop"})" << false;
        QTest::newRow("empty body") << R"({"mode":"empty"})" << false;
        QTest::newRow("empty fixed text") << R"({"mode":"emptyFixed"})" << false;
        QTest::newRow("malformed JSON") << R"({"mode":"malformed"})" << false;
        QTest::newRow("fixed is no string") << R"({"mode":"noFixed"})" << false;
        QTest::newRow("reply mode, 500") << R"({"mode":"status","status":500})" << true;
    }

    void failuresAreVisibleAndHarmless()
    {
        QFETCH(QString, script);
        QFETCH(bool, replyMode);
        const QByteArray backend = qgetenv("QUILLO_BACKEND_URL");
        if (script == "down")
            qputenv("QUILLO_BACKEND_URL", "http://127.0.0.1:1");
        else
            QVERIFY(m_standin.control("fix", QJsonDocument::fromJson(script.toUtf8()).object()));
        if (script.contains("requireAuth")) {
            m_session = std::nullopt;
            makeController();
        }
        int completions = 0;
        QStringList failures;
        const bool ok = runFix("hello", "p", replyMode, [&](const QString&) { ++completions; },
            [&](const QString& notice) { failures << notice; });
        qputenv("QUILLO_BACKEND_URL", backend);

        QVERIFY(!ok);
        QVERIFY(m_target.pasted.isEmpty());
        QCOMPARE(m_target.activations, 0);
        QVERIFY(m_clipboard.isEmpty());
        QCOMPARE(completions, 0);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(m_notices, failures);
        QVERIFY(!failures.first().isEmpty());
        QVERIFY(!m_ring.shown);
        QVERIFY(!m_controller->isFixing());
        QCOMPARE(m_pickerCloses, 0);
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
        m_controller->triggerFix(text, FixMode::fixSpelling, "p", replyMode, {}, [&](const QString& notice) { failures << notice; },
            replyMode ? std::nullopt : std::optional<PasteTarget>(m_target.target()));
        QCoreApplication::processEvents();
        QCOMPARE(started.count(), 0);
        QCOMPARE(m_ring.shows, 0);
        QVERIFY(m_events.isEmpty());
        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.first().contains(noticeHolds), qPrintable(m_notices.first()));
        if (replyMode) // the picker leaves its loading state
            QCOMPARE(failures, m_notices);
        QVERIFY(m_target.pasted.isEmpty());
        QCOMPARE(m_standin.state("fix").value("count").toInt(), 0);
    }

    void replyModeHandsTheTextBack()
    {
        QStringList replies;
        QVERIFY(runFix("", "say hi", true, [&](const QString& text) { replies << text; }));
        QCOMPARE(replies, QStringList{"Reply: Say hi."});
        QVERIFY(m_target.pasted.isEmpty());
        QCOMPARE(m_pickerCloses, 0);
    }

    void replyGoesToClipboardWhenTheWindowIsGone_data()
    {
        QTest::addColumn<bool>("stillThere");
        QTest::addColumn<bool>("activates");
        QTest::addColumn<bool>("pastes");
        QTest::newRow("user moved to another window") << false << true << true;
        QTest::newRow("source cannot be activated") << true << false << true;
        QTest::newRow("paste refused") << true << true << false;
    }

    void replyGoesToClipboardWhenTheWindowIsGone()
    {
        QFETCH(bool, stillThere);
        QFETCH(bool, activates);
        QFETCH(bool, pastes);
        m_target.stillThere = stillThere;
        m_target.activates = activates;
        m_target.pastes = pastes;
        QVERIFY(runFix("hello", "p"));
        QVERIFY(m_target.pasted.isEmpty());
        QCOMPARE(m_clipboard, QStringList{"Hello."});
        QCOMPARE(m_notices.size(), 1);
    }

    void onlyTheNewestFixReachesAWindow()
    {
        QVERIFY(m_standin.control("fix", {{"queue", QJsonArray{QJsonObject{{"mode", "slow"}, {"delayMs", 300}}}}}));
        FakeTarget first;
        QSignalSpy finished(m_controller.get(), &TextFixController::fixFinished);
        m_controller->triggerFix("first text", FixMode::fixSpelling, "p", false, {}, {}, first.target());
        // The second fix starts once the first one is on the wire.
        QTRY_COMPARE(m_standin.state("fix").value("count").toInt(), 1);
        QVERIFY(runFix("second text", "p"));
        QCOMPARE(m_target.pasted, QStringList{"Second text."});
        QVERIFY(first.pasted.isEmpty());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toInt(), m_controller->generation());
        QCOMPARE(m_ring.shows, 2);
        QVERIFY(!m_ring.shown);
        QVERIFY(!m_controller->isFixing());
    }

    void ringStopsAtItsLimitWhileTheFixGoesOn()
    {
        QVERIFY(m_standin.control("fix", {{"mode", "slow"}, {"delayMs", 1200}}));
        QSignalSpy finished(m_controller.get(), &TextFixController::fixFinished);
        Timings timings = Timings::current();
        timings.fixRequestTimeoutMs = 5000;
        Timings::setCurrent(timings);
        m_controller->triggerFix("late", FixMode::fixSpelling, "p", false, {}, {}, m_target.target());
        QVERIFY(m_ring.shown);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ring.shown, 1000);
        QVERIFY(m_controller->isFixing());
        QVERIFY(finished.wait(5000));
        timings.fixRequestTimeoutMs = 500;
        Timings::setCurrent(timings);
        QCOMPARE(m_target.pasted, QStringList{"Late."});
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
