// Every page of the onboarding, as it slides in inside the built application on the private
// desktop, shows where the keyboard is: the control that has it is ringed at 3:1 against how it
// looks without it, in the picture the page settles on. Run inside tests/e2e/session.sh.
#include "Contrast.h"
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "OnboardingWalk.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"

#include <cmath>

namespace {

// The pixels that differ between two pictures of one place at a contrast of 3:1 or more.
int changedAtThreeToOne(const QImage& before, const QImage& after)
{
    return pixelsChangedAtThreeToOne(before, after).value_or(0);
}

// Where the ring of a control at `control` lies, and a pixel more on each side.
QRect ringArea(const QRect& control) { return control.adjusted(-3, -3, 3, 3); }

// The screen around `control`, where its ring lies.
QImage around(const QRect& control)
{
    const QRect area = ringArea(control);
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

} // namespace

class TestAppOnboardingFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    OnboardingWalk m_walk{m_app};
    AtspiProbe m_probe;
    qsizetype m_caseStart = 0;

    std::optional<BusNode> focusedNode() const { return m_probe.focusedNode(m_app.pid()); }

    // The node that has the keyboard once its place has held (the slide over) and the picture
    // around it is still (painted).
    std::optional<BusNode> settledFocus() const
    {
        std::optional<BusNode> focused;
        const std::optional<QPoint> place = waitForSteadyPlace(
            [&]() -> std::optional<QPoint> {
                focused = focusedNode();
                return focused ? std::optional(focused->focusedRect.topLeft()) : std::nullopt;
            },
            15000, 150);
        if (!place || !waitForStillPicture(ringArea(focused->focusedRect)))
            return std::nullopt;
        return focused;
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
        m_app.stop();
    }

    // Each page slid to from a page beside it: with the key given, else with the Back button.
    void focusRingedWhenThePageShows_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("control"); // false: the page keeps the keyboard itself, no control has it
        QTest::newRow("welcome") << 0 << 1 << "Left" << true;
        QTest::newRow("accessibility") << 1 << 2 << "" << true;
        QTest::newRow("microphone") << 2 << 3 << "" << true;
        QTest::newRow("prompt shortcut") << 3 << 4 << "" << true;
        QTest::newRow("text-fix practice") << 4 << 5 << "" << true;
        QTest::newRow("voice practice") << 5 << 6 << "" << true;
        QTest::newRow("final practice, the key held is its action") << 6 << 7 << "" << false;
        QTest::newRow("referral") << 7 << 8 << "" << true;
        QTest::newRow("profile") << 8 << 7 << "Right" << true;
    }

    void focusRingedWhenThePageShows()
    {
        QFETCH(int, step);
        QFETCH(int, from);
        QFETCH(QString, key);
        QFETCH(bool, control);
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        QVERIFY(writeProfileAtOnboardingStep(m_home->path(), from));
        QVERIFY2(m_app.start(m_home->path(), m_standin, webEngineEnvironment()), qPrintable(m_app.tail()));
        m_probe.watch(m_app.pid());
        const std::optional<ShownWindow> window = m_app.waitForNewWindow({}, shape::onboarding, 15000);
        QVERIFY2(window, qPrintable("no onboarding window" + m_app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(m_platform->windows->activeWindowId() == window->id, 5000);
        QVERIFY(m_walk.pageSettled());
        const qsizetype mark = m_app.mark();
        if (key.isEmpty())
            QVERIFY(m_probe.pressWhenShown(m_app.pid(), "Back", 5000));
        else
            QVERIFY(keys({key}));
        QVERIFY2(m_app.waitForLog(QStringLiteral("Onboarding step %1").arg(step), mark), qPrintable(m_app.tail()));

        if (!control) {
            QVERIFY(m_walk.pageSettled());
            const std::optional<BusNode> focused = focusedNode();
            QVERIFY2(focused, "nothing has the keyboard");
            QVERIFY2(focused->roleId == ATSPI_ROLE_FILLER,
                qPrintable(QStringLiteral("%1 \"%2\" has the keyboard").arg(focused->role, focused->name)));
            return;
        }

        // The first picture of the page in its place (the welcome page's fireflies never hold still).
        std::optional<BusNode> focused = settledFocus();
        QVERIFY2(focused, "nothing has the keyboard, or it never settled");
        if (focused->roleId == ATSPI_ROLE_RADIO_BUTTON) {
            // A radio button reports only its label's place; its row (and the ring) spans the page
            // and stands 8 px above and below the label.
            const QRect page = window->rect.adjusted(40, 0, -40, 0);
            focused->focusedRect.adjust(0, -8, 0, 8);
            focused->focusedRect.setLeft(page.left());
            focused->focusedRect.setRight(page.right());
        }
        const QImage with = around(focused->focusedRect);
        screenshot(QStringLiteral("onboarding-focus-%1").arg(step));
        QVERIFY(keys({"Tab"}));
        QVERIFY(waitForStillPicture(ringArea(focused->focusedRect)));
        const QImage without = around(focused->focusedRect);
        const int changed = changedAtThreeToOne(without, with);
        const QRect rect = focused->focusedRect;
        const int needed = (rect.width() + rect.height()) / 2;
        QVERIFY2(changed >= needed,
            qPrintable(QStringLiteral("%1 \"%2\" %3x%4: %5 pixels at 3:1, %6 needed")
                           .arg(focused->role, focused->name)
                           .arg(rect.width())
                           .arg(rect.height())
                           .arg(changed)
                           .arg(needed)));
    }
};

QTEST_MAIN(TestAppOnboardingFocus)
#include "tst_app_onboarding_focus.moc"
