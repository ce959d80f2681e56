// The onboarding's practices when something is missing, with the built application on the private
// desktop and the keyboard: the backend failing its fixes, and no sound server (so no microphone).
// Each case has a fresh profile left at the page it is about. The practice pages show a notice
// (a notice read as its own message on the accessibility bus) and let the user go on; the onboarding still completes.
// Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "OnboardingWalk.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"
#include "UserDefaults.h"

class TestAppOnboardingFailures : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    OnboardingWalk m_walk{m_app};
    AtspiProbe m_probe;
    quint64 m_onboarding = 0;
    qsizetype m_caseStart = 0;

    bool shows(const QString& name) { return m_probe.shows(m_app.pid(), name); }
    // A notice on the page: a notification whose name is its message.
    bool showsNotice()
    {
        const QList<BusNode> nodes = m_probe.showingNodes(m_app.pid());
        return std::any_of(nodes.begin(), nodes.end(),
            [](const BusNode& node) { return node.roleId == ATSPI_ROLE_NOTIFICATION && !node.name.isEmpty(); });
    }
    bool announced(const QString& name) const
    {
        return std::any_of(m_probe.events.begin(), m_probe.events.end(),
            [&](const BusEvent& event) { return event.name == name; });
    }

    // A fresh profile left at `step`, the application started on it with `extra`, and its
    // onboarding window active there. Verifies.
    void startAtStep(int step, const QProcessEnvironment& extra = {})
    {
        m_app.stop();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        QVERIFY(writeProfileAtOnboardingStep(m_home->path(), step));
        QProcessEnvironment environment = extra;
        environment.insert(webEngineEnvironment());
        const qsizetype from = m_app.mark();
        QVERIFY2(m_app.start(m_home->path(), m_standin, environment), qPrintable(m_app.tail()));
        m_probe.watch(m_app.pid());
        m_probe.events.clear();
        const std::optional<ShownWindow> window = m_app.waitForNewWindow({}, shape::onboarding, 15000);
        QVERIFY2(window, qPrintable("no onboarding window" + m_app.tail()));
        m_onboarding = window->id;
        // The window can be seen before its log line has come through the pipe.
        QVERIFY(m_app.waitForLog(QStringLiteral("Onboarding opens at step %1").arg(step), from));
        QTRY_VERIFY_WITH_TIMEOUT(m_platform->windows->activeWindowId() == m_onboarding, 5000);
        QVERIFY(pageSettled());
    }

    bool pageSettled() { return m_walk.pageSettled(); }

    // Keys pressed, or a button pressed through the accessibility bus (empty `keysPressed`), and
    // the step they lead to.
    bool stepWith(const QStringList& keysPressed, int step, const QString& button = QString())
    {
        return m_walk.stepWith(keysPressed, step,
            [&] { return button.isEmpty() || m_probe.pressWhenShown(m_app.pid(), button, 5000); });
    }

    bool runPromptInPractice() { return m_walk.promptInPractice("alt+j"); }

    // The referral and profile pages, then the onboarding completes.
    void finishOnboarding()
    {
        const qsizetype from = m_app.mark();
        QVERIFY(keys({"Return"})); // the first answer has the keyboard
        QVERIFY(pageSettled());
        QVERIFY(stepWith({"Tab", "Return"}, 8));
        QVERIFY(xdotool({"type", "--delay", "30", "Ada"}));
        QVERIFY(keys({"Tab"}));
        QVERIFY(xdotool({"type", "--delay", "30", "Lovelace"}));
        // Continue closes the window while the press is answered: the answer can then be an error
        // although the button was pressed. A loaded machine takes seconds to answer one press.
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.press(m_app.pid(), QStringLiteral("Continue"))
                || m_app.logged(QStringLiteral("Setting onboarding completed"), from),
            15000);
        QVERIFY2(m_app.waitForLog("Setting onboarding completed", from), qPrintable(m_app.tail()));
        QVERIFY(m_app.waitUntilGone(m_onboarding));
        // The onboarding's end is what the next start reads. Settings reach the disk once the GUI
        // thread is through with the onboarding's end (the shortcuts, the menu, the reminder),
        // which takes seconds on a loaded machine; a quit writes whatever is still on its way.
        m_app.stop();
        QCOMPARE(m_app.exitCode(), 0); // quit, not killed
        const QString file = m_home->filePath("config/Quillo/Quillo.conf");
        QCOMPARE(UserDefaults(file).intValue("LastOnboardingStep"), std::optional<qlonglong>(0));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariable("QUILLO_E2E_MIC_SINK").isEmpty(), "run under tests/e2e/session.sh");
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        m_platform = std::make_unique<TextPlatform>();
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
    }

    void init() { m_caseStart = m_app.mark(); }

    void cleanup()
    {
        reportFailedCase(m_app, m_caseStart);
        (void)xdotool({"keyup", "Control_R"});
        (void)m_standin.reset();
    }

    void cleanupTestCase()
    {
        m_app.stop();
        QCOMPARE(m_app.exitCode(), 0);
    }

    // The backend answers every fix with an error: the text-fix practice says so and offers
    // Next, the final practice offers "Skip for now", and the onboarding completes.
    void backendDown()
    {
        startAtStep(4);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_standin.control("fix", {{"mode", "status"}, {"status", 503}}));

        QVERIFY(!showsNotice());
        QVERIFY(selectAllInPractice(m_app));
        QVERIFY(runPromptInPractice());
        QTRY_VERIFY_WITH_TIMEOUT(showsNotice(), 10000);
        QVERIFY(m_standin.state("fix").value("count").toInt() >= 1);
        QVERIFY(!m_app.logged("Practice fix of", m_caseStart)); // the sample stays as it was
        QVERIFY(shows(QStringLiteral("Next")));
        screenshot("onboarding-failures-fix");
        QVERIFY(stepWith({"Tab", "Return"}, 5)); // from the box to "Next"

        // The final practice: the dictation works, its fix fails.
        QVERIFY(stepWith({"Right"}, 6));
        QVERIFY(!showsNotice()); // the text-fix page's notice went with its page
        QVERIFY(!shows(QStringLiteral("Skip for now")));
        const qsizetype beforeDictation = m_app.mark();
        QVERIFY(m_standin.control("audio", {{"transcript", "some words to fix"}}));
        QVERIFY(xdotool({"keydown", "Control_R"}));
        // Held until the microphone streams (a few buffers), as a user speaks once the cue sounds.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_standin.state("audio").value("connections").toArray().at(0).toObject().value("frames").toArray().size()
                >= 5,
            10000);
        QVERIFY(xdotool({"keyup", "Control_R"}));
        QVERIFY(m_app.waitForLog(QStringLiteral("Practice transcript of"), beforeDictation, 20000));
        QVERIFY(runPromptInPractice());
        QTRY_VERIFY_WITH_TIMEOUT(showsNotice(), 10000);
        QVERIFY(stepWith({}, 7, QStringLiteral("Skip for now")));
        finishOnboarding();
    }

    // No sound server: the microphone page says there is no microphone and offers Skip; holding
    // the dictation key on the voice practice tells what went wrong and offers "Skip for now".
    void noMicrophone()
    {
        QProcessEnvironment environment;
        environment.insert("PULSE_SERVER", "unix:" + QDir::temp().filePath("quillo-e2e-no-such-sound-server"));
        startAtStep(2, environment);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(announced(QStringLiteral("Connect a Microphone. Quillo found no microphone.")), 15000);
        QVERIFY(m_app.logged("Checking microphone status: 1", m_caseStart)); // no device, not a refusal
        QVERIFY(shows(QStringLiteral("Skip the microphone for now")));
        screenshot("onboarding-failures-microphone");
        QVERIFY(stepWith({"Return"}, 3)); // the button has the keyboard

        // Through the shortcut page and the text-fix practice (the backend works).
        QVERIFY(stepWith({"Right"}, 4));
        QVERIFY(selectAllInPractice(m_app));
        const qsizetype beforeFix = m_app.mark();
        QVERIFY(runPromptInPractice());
        QVERIFY(m_app.waitForLog(QStringLiteral("Practice fix of"), beforeFix, 15000));
        QVERIFY(stepWith({"Tab", "Return"}, 5));

        QVERIFY(!showsNotice());
        QVERIFY(!shows(QStringLiteral("Skip for now")));
        QVERIFY(xdotool({"keydown", "Control_R"}));
        QTRY_VERIFY_WITH_TIMEOUT(showsNotice(), 10000);
        QVERIFY(xdotool({"keyup", "Control_R"}));
        // The notice tells the microphone is missing (the log has its length, not its words).
        const QString noMicrophone =
            QStringLiteral("Practice dictation failed: %1 characters")
                .arg(QStringLiteral("Failed to start recording: No microphone was found.").size());
        QVERIFY(m_app.logged(noMicrophone, m_caseStart));
        screenshot("onboarding-failures-voice");
        QVERIFY(stepWith({}, 6, QStringLiteral("Skip for now")));

        // The final practice: dictation fails the same way, and "Skip for now" goes on.
        QVERIFY(!showsNotice());
        QVERIFY(!shows(QStringLiteral("Skip for now")));
        const qsizetype beforeFinal = m_app.mark();
        QVERIFY(xdotool({"keydown", "Control_R"}));
        QTRY_VERIFY_WITH_TIMEOUT(showsNotice(), 10000);
        QVERIFY(xdotool({"keyup", "Control_R"}));
        QVERIFY(m_app.logged(noMicrophone, beforeFinal));
        QVERIFY(stepWith({}, 7, QStringLiteral("Skip for now")));
        finishOnboarding();
    }
};

QTEST_MAIN(TestAppOnboardingFailures)
#include "tst_app_onboarding_failures.moc"
