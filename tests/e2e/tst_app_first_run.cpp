// A new user's first run of the built application on the private desktop, read all along by a
// screen reader: the walk-through from an empty profile, its whole accessibility tree read again
// and again while each page slides in; then one fix with the prompt picker, one dictation with the
// held Right Ctrl, and a quit that ends cleanly. The sanitizer lane runs it against the
// application built with the sanitizers, which makes any memory error on that road fail.
// Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "OnboardingWalk.h"
#include "UserVoice.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"

class TestAppFirstRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    OnboardingWalk m_walk{m_app};
    std::unique_ptr<TargetEditor> m_editor;
    AtspiProbe m_probe;
    UserVoice m_voice{m_app, m_standin};
    qsizetype m_caseStart = 0;

    std::optional<BusNode> focusedNode() const { return m_probe.focusedNode(m_app.pid()); }
    std::optional<QPoint> focusPlace() const
    {
        const std::optional<BusNode> node = focusedNode();
        return node ? std::optional(node->focusedRect.topLeft()) : std::nullopt;
    }
    bool textBoxFocused() const
    {
        const std::optional<BusNode> node = focusedNode();
        return node && (node->roleId == ATSPI_ROLE_TEXT || node->roleId == ATSPI_ROLE_ENTRY);
    }

    // Presses keys and reads the tree over and over while the page of `step` slides in, until the
    // keyboard's place has held and the page is painted.
    bool slideReadTo(const QStringList& pressed, int step)
    {
        const qsizetype from = m_app.mark();
        for (const QString& key : pressed) {
            if (!keys({key}))
                return false;
        }
        const QString arrived = QStringLiteral("Onboarding step %1").arg(step);
        if (!QTest::qWaitFor(
                [&] {
            (void)focusPlace();
            return m_app.logged(arrived, from) || !m_app.isRunning();
                },
                10000)
            || !m_app.logged(arrived, from)) {
            qWarning().noquote() << "not at step" << step << m_app.tail();
            return false;
        }
        if (!waitForSteadyPlace([&] { return focusPlace(); }, 15000, 150)) {
            qWarning().noquote() << "the keyboard's place never held at step" << step << m_app.tail();
            return false;
        }
        return m_walk.pageSettled();
    }

    bool prepareEditor(const QString& text)
    {
        return m_editor->command("settext " + text.toUtf8().toBase64()) == "OK"
            && m_editor->command("select 0 " + QByteArray::number(text.size())) == "OK" && activate(m_editor->window());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariable("QUILLO_E2E_MIC_SINK").isEmpty(), "run under tests/e2e/session.sh");
        QVERIFY(startServicesAndDesktop(m_home, m_standin, m_platform));
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        m_editor = std::make_unique<TargetEditor>("First run target", QString());
        QVERIFY(m_editor->window());
        QVERIFY(m_voice.record(m_home.path()));
    }

    void init() { m_caseStart = m_app.mark(); }

    void cleanup() { reportFailedCase(m_app, m_caseStart); }

    // From the welcome to the profile by keyboard, "Google" chosen on the way, and Continue.
    void walkThroughReadByAScreenReader()
    {
        QVERIFY2(m_app.start(m_home.path(), m_standin, webEngineEnvironment()), qPrintable(m_app.tail()));
        m_probe.watch(m_app.pid());
        const std::optional<ShownWindow> window = m_app.waitForNewWindow({}, shape::onboarding, 15000);
        QVERIFY2(window, qPrintable("no onboarding window" + m_app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(m_platform->windows->activeWindowId() == window->id, 5000);

        const qsizetype start = m_app.mark();
        QVERIFY(slideReadTo({"Return"}, 1));
        QVERIFY(m_walk.passAccessibility());
        QVERIFY(m_walk.passMicrophone(start));
        QVERIFY(slideReadTo({"Right"}, 4));
        // The practice box takes the keyboard: Tab leaves it for the arrows.
        QTRY_VERIFY_WITH_TIMEOUT(textBoxFocused(), 5000);
        QVERIFY(slideReadTo({"Tab", "Right"}, 5));
        QVERIFY(slideReadTo({"Right"}, 6));
        QVERIFY(slideReadTo({"Right"}, 7));
        // The first answer has the keyboard: Down chooses "Google", Tab goes on to Continue.
        QVERIFY(slideReadTo({"Down", "Tab", "Return"}, 8));
        QVERIFY(xdotool({"type", "--delay", "30", "Ada"}));
        QVERIFY(keys({"Tab"}));
        QVERIFY(xdotool({"type", "--delay", "30", "Lovelace"}));
        QVERIFY(keys({"Tab", "Tab", "Tab", "Return"})); // past English and "+" to Continue
        QVERIFY2(m_app.waitForLog("Setting onboarding completed", start), qPrintable(m_app.tail()));
        QVERIFY(m_app.waitUntilGone(window->id));
    }

    // Alt+J over a selection, "gram" typed, Return: the stand-in's rewrite replaces it.
    void fixWithThePicker()
    {
        QVERIFY2(m_app.isRunning(), qPrintable(m_app.tail()));
        QVERIFY(prepareEditor(QStringLiteral("this has an eror")));
        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(keys({"alt+j"}));
        const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, shape::picker);
        QVERIFY2(picker, qPrintable("no picker" + m_app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(m_platform->windows->activeWindowId() == picker->id, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(textFieldFocused(*m_platform->accessibility, m_app.pid()), 5000);
        QVERIFY(xdotool({"type", "--delay", "30", "gram"}));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), QStringLiteral("This has an eror."), 15000);
    }

    void dictateWithTheHoldKey()
    {
        QVERIFY2(m_app.isRunning(), qPrintable(m_app.tail()));
        QVERIFY(prepareEditor(QString()));
        QVERIFY2(m_voice.dictate("Control_R", "Testing one two three."), qPrintable(m_app.tail()));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), QStringLiteral("Testing one two three."), 20000);
        (void)xdotool({"keyup", "Control_R"});
    }

    // Told to end, it ends, with nothing found wrong on the way out.
    void quitEndsCleanly()
    {
        QVERIFY2(m_app.isRunning(), qPrintable(m_app.tail()));
        m_app.stop();
        QVERIFY2(!m_app.crashed() && m_app.exitCode() == 0, qPrintable(m_app.tail(30)));
        QVERIFY2(!m_app.logSince(0).contains("Sanitizer"), qPrintable(m_app.tail(30)));
    }
};

QTEST_MAIN(TestAppFirstRun)
#include "tst_app_first_run.moc"
