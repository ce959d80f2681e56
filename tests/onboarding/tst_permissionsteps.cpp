/*
 * Checks the accessibility and microphone onboarding pages against a fake platform. It covers the
 * title, button, icon and notice each reported state produces, when a page calls its forward
 * callback, which analytics events it records, and what it asks of the fake permissions,
 * accessibility, window and audio services. initTestCase selects the fast timings and routes
 * shared analytics to m_analytics once; init clears recorded events before each test. Each test
 * builds its own FakePlatform and page, Hosted counts forward calls, and the fakes' tell calls
 * push state changes whose effects are compared straight after.
 */
#include "FakePlatform.h"
#include "FixRoadFakes.h"
#include "MicrophonePermissionsView.h"
#include "PermissionObserver.h"
#include "PermissionsView.h"
#include "SettingsKeys.h"
#include "TemporaryDefaults.h"
#include "Timings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QTest>

namespace {

// Returns the first button visible within the page whose text contains the given text, or null; a
// null result means the page does not offer that control in its current state.
QAbstractButton* buttonWithText(QWidget& page, const QString& text)
{
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        // isVisibleTo judges against the page rather than the screen, so it also works on a page
        // that was never shown.
        if (button->isVisibleTo(&page) && button->text().contains(text))
            return button;
    }
    return nullptr;
}

// A page as the container holds it: shown, with its moves counted.
template <typename Page>
struct Hosted {
    // Held by reference, so the page must outlive this wrapper; each test declares the page first,
    // which destroys it last.
    Page& page;
    int nexts = 0;
    explicit Hosted(Page& p)
        : page(p)
    {
        // Forward increments nexts and back does nothing. The lambda captures this, so a Hosted
        // must not be copied or moved after construction or the count would land in the old
        // object.
        page.setNavigation([this] { ++nexts; }, [] {});
        page.resize(440, 440);
        page.show();
    }
};

// Builds a report from a status plus an optional device name and reason, each empty when left out.
InputDeviceReport report(InputDeviceReport::Status status, const QString& device = {}, const QString& reason = {})
{
    InputDeviceReport r;
    r.status = status;
    r.deviceName = device;
    r.reason = reason;
    return r;
}

} // namespace

// The accessibility and microphone pages of the onboarding on the fake desktop: what they show for
// each state the desktop reports, how they move on, and what they ask of the platform.
class TestPermissionSteps : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults;
    // Installed as the shared analytics for the whole run; events lists recorded event names in
    // order.
    RecordingAnalytics m_analytics;

private slots:
    // Both settings hold for the whole run, set before any page is built.
    void initTestCase()
    {
        Timings::setCurrent(Timings::fast());
        Analytics::setShared(&m_analytics);
    }
    // Clears events so each test counts only its own.
    void init() { m_analytics.events.clear(); }

    // Each row pairs a trust state with the title, button text and object name of the icon label
    // the page must show.
    void accessibilityPageFollowsTheTrustCheck_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("icon");
        QTest::newRow("off") << false << "Enable Keyboard Access"
                             << "Enable Access"
                             << "keyboard.fill";
        QTest::newRow("on") << true << "Access Granted!"
                            << "Continue"
                            << "checkmark.circle.fill";
    }
    void accessibilityPageFollowsTheTrustCheck()
    {
        QFETCH(QString, icon);
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(bool, trusted);
        FakePlatform platform;
        platform.fakePermissions().trusted = trusted;
        // The stored flag starts as the opposite of the trust state, so the last comparison proves
        // the page overwrote it.
        m_defaults->setBool(SettingsKeys::permissionGranted, !trusted);
        PermissionsView page(*platform.permissions, *platform.accessibility);
        QCOMPARE(page.titleText(), title);
        QCOMPARE(page.buttonText(), button);
        // The icon is found by object name among the page's labels.
        QVERIFY(page.findChild<QLabel*>(icon));
        // The fallback passed is also the wrong answer, so the comparison holds only if the page
        // wrote the flag.
        QCOMPARE(m_defaults->boolValue(SettingsKeys::permissionGranted, !trusted), trusted); // the one check remembers
    }

    void enableAccessAsksTheDesktopAndWaits_data()
    {
        QTest::addColumn<bool>("desktopReachable");
        QTest::addColumn<QString>("notice");
        QTest::newRow("asked") << true << "Turning accessibility on";
        QTest::newRow("no accessibility bus") << false << "could not reach";
    }
    // Enable Access must ask the accessibility fake to enable even when that fails, show a notice
    // matching the outcome, and record exactly one event.
    void enableAccessAsksTheDesktopAndWaits()
    {
        QFETCH(QString, notice);
        QFETCH(bool, desktopReachable);
        FakePlatform platform;
        platform.fakePermissions().trusted = false;
        platform.fakeAccessibility().enableFails = !desktopReachable;
        PermissionsView page(*platform.permissions, *platform.accessibility);
        Hosted hosted(page);
        page.setActive(true);

        buttonWithText(page, "Enable Access")->click();
        QVERIFY(platform.fakeAccessibility().enabled);
        QVERIFY(page.noticeText().contains(notice));
        QCOMPARE(m_analytics.events, QStringList{"Onboarding - Opening Accessibility Settings"});
        // qWaitFor returns false once 100 ms pass without a forward call, which is what an
        // untrusted page must produce.
        QVERIFY(!QTest::qWaitFor([&] { return hosted.nexts > 0; }, 100)); // not trusted yet: nothing moves
    }

    // The bus's change signal brings the granted page, which waits for Continue: nothing moves on
    // and nothing is counted until the user presses it, on the current page or another.
    void trustArrivingWaitsForContinue_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("current page") << true;
        QTest::newRow("another page") << false;
    }
    void trustArrivingWaitsForContinue()
    {
        QFETCH(bool, active);
        FakePlatform platform;
        platform.fakePermissions().trusted = false;
        PermissionsView page(*platform.permissions, *platform.accessibility);
        Hosted hosted(page);
        page.setActive(active);

        // The trust change turns the page to its granted state at once, whether it is current or
        // not.
        platform.fakePermissions().tellTrusted(true);
        QCOMPARE(page.titleText(), QString("Access Granted!"));
        QCOMPARE(page.buttonText(), QString("Continue"));
        // Waits 300 ms to show that neither a forward call nor a grant event happens on its own.
        QVERIFY(!QTest::qWaitFor([&] { return hosted.nexts > 0; }, 300));
        QCOMPARE(m_analytics.events.count("Onboarding - Accessibility Permission Granted"), 0);
        // Made current before the click, so the single move and event come from the click alone.
        page.setActive(true);
        buttonWithText(page, "Continue")->click();
        QCOMPARE(hosted.nexts, 1);
        QCOMPARE(m_analytics.events.count("Onboarding - Accessibility Permission Granted"), 1);
    }

    void continueMovesOnOncePerClick()
    {
        FakePlatform platform;
        // The fake platform's default state leaves the page offering Continue, which the first
        // click relies on.
        PermissionsView page(*platform.permissions, *platform.accessibility);
        Hosted hosted(page);
        page.setActive(true);
        buttonWithText(page, "Continue")->click();
        buttonWithText(page, "Continue")->click();
        // Each click moves on and records the grant again; repeated presses are not merged.
        QCOMPARE(hosted.nexts, 2);
        QCOMPARE(m_analytics.events.count("Onboarding - Accessibility Permission Granted"), 2);
    }

    // Access turned on in the desktop's settings brings the onboarding back to the front, and so does
    // every later change the bus announces while access is on; while it is off Quillo stays behind.
    void grantBringsTheOnboardingToTheFront()
    {
        FakePlatform platform;
        FakeWindowSystem& windows = platform.fakeWindows();
        // Window 42 plays the desktop's accessibility settings; activations lists each window the
        // page asks to raise.
        windows.addWindow(42, "Settings", "Accessibility");
        PermissionsView page(*platform.permissions, *platform.accessibility, platform.windows.get());
        Hosted hosted(page);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        windows.active = 42; // the user is in the settings

        // A change that leaves access off raises nothing.
        platform.fakePermissions().tellTrusted(false);
        QVERIFY(windows.activations.isEmpty());
        platform.fakePermissions().tellTrusted(true);
        QCOMPARE(page.titleText(), QString("Access Granted!"));
        // Granting raises the page's own window, identified by its winId.
        QCOMPARE(windows.activations, QList<quint64>{page.winId()});
        windows.active = 42;
        platform.fakePermissions().tellTrusted(true); // another change, access still on
        QCOMPARE(windows.activations.size(), 2);
        // With the page already active, a further change asks for no activation.
        windows.active = page.winId();
        platform.fakePermissions().tellTrusted(true); // already in front: nothing to ask
        QCOMPARE(windows.activations.size(), 2);
    }

    // The trust check waits for the desktop's first answer instead of reading "off" before it.
    void observerChecksOnceTheStateIsKnown()
    {
        FakePlatform platform;
        platform.fakePermissions().trusted = true;
        // The fake reports trusted but not yet known; the observer must answer not granted until
        // tellKnown delivers the first answer.
        platform.fakePermissions().stateKnown = false;
        PermissionObserver observer(*platform.permissions);
        QVERIFY(!observer.isAccessibilityGranted());
        platform.fakePermissions().tellKnown();
        QVERIFY(observer.isAccessibilityGranted());
    }

    // Only the current page looks for a microphone; leaving stops the look-out.
    void microphoneIsWatchedOnlyOnTheCurrentPage()
    {
        FakePlatform platform;
        auto& audio = platform.fakeAudioInputs();
        MicrophonePermissionsView page(*platform.audioInputs);
        Hosted hosted(page);
        // Showing the page starts no watch; only setActive(true) does.
        QCOMPARE(audio.watches, 0);

        page.setActive(true);
        // watch() returns the running watch, or null when none runs.
        QVERIFY(audio.watch());
        QCOMPARE(page.titleText(), QString("Checking microphone access..."));
        // While the check runs, neither Continue nor Skip is offered.
        QVERIFY(!buttonWithText(page, "Continue") && !buttonWithText(page, "Skip"));

        page.setActive(false);
        QVERIFY(!audio.watch());
        page.setActive(true);
        // Reactivating starts a fresh watch, so two have been started in all.
        QCOMPARE(audio.watches, 2);
    }

    // Each row gives the report the watch delivers, the expected title, a phrase that must appear
    // in a visible label, the primary button text, and whether Check Again shows. Ready alone
    // gives Continue without Check Again; the other three statuses give Skip with Check Again.
    void microphonePageShowsWhatTheWatchFound_data()
    {
        QTest::addColumn<InputDeviceReport>("found");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("words"); // somewhere on the page
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("checkAgain");
        QTest::newRow("ready") << report(InputDeviceReport::Status::Ready, "USB Headset Mono")
                               << "Microphone Access Enabled!"
                               << "Quillo will record from: USB Headset Mono"
                               << "Continue" << false;
        QTest::newRow("none") << report(InputDeviceReport::Status::NoDevice) << "Connect a Microphone"
                              << "Plug in a headset"
                              << "Skip" << true;
        QTest::newRow("refused") << report(InputDeviceReport::Status::CannotOpen, "Webcam Mic", "It is busy.")
                                 << "Microphone Not Ready"
                                 << "Quillo cannot use Webcam Mic."
                                 << "Skip" << true;
        QTest::newRow("no answer") << report(InputDeviceReport::Status::Unknown, {}, "No answer.")
                                   << "Microphone Not Ready"
                                   << "No answer."
                                   << "Skip" << true;
    }
    void microphonePageShowsWhatTheWatchFound()
    {
        QFETCH(bool, checkAgain);
        QFETCH(QString, button);
        QFETCH(QString, words);
        QFETCH(QString, title);
        QFETCH(InputDeviceReport, found);
        FakePlatform platform;
        MicrophonePermissionsView page(*platform.audioInputs);
        Hosted hosted(page);
        page.setActive(true);
        platform.fakeAudioInputs().watch()->tell(found);

        QCOMPARE(page.titleText(), title);
        bool shown = false;
        for (QLabel* label : page.findChildren<QLabel*>())
            shown = shown || (label->isVisibleTo(&page) && label->text().contains(words));
        QVERIFY2(shown, qPrintable(words));
        QCOMPARE(page.primaryButtonText(), button);
        QCOMPARE(buttonWithText(page, "Check Again") != nullptr, checkAgain);
    }

    // "Continue" counts a granted microphone; "Skip" goes on without one and counts nothing.
    void movingOnFromTheMicrophonePage_data()
    {
        QTest::addColumn<InputDeviceReport>("found");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("continue") << report(InputDeviceReport::Status::Ready, "Mic")
                                  << QStringList{"Onboarding - Microphone Permission Granted"};
        QTest::newRow("skip") << report(InputDeviceReport::Status::NoDevice) << QStringList();
    }
    void movingOnFromTheMicrophonePage()
    {
        QFETCH(QStringList, events);
        QFETCH(InputDeviceReport, found);
        FakePlatform platform;
        MicrophonePermissionsView page(*platform.audioInputs);
        Hosted hosted(page);
        page.setActive(true);
        platform.fakeAudioInputs().watch()->tell(found);
        // Presses whichever primary button the report produced, Continue or Skip.
        buttonWithText(page, page.primaryButtonText())->click();
        QCOMPARE(hosted.nexts, 1);
        // Exact comparison: Continue records only the microphone grant event, Skip records none.
        QCOMPARE(m_analytics.events, events);
    }

    // A microphone plugged in while the page shows "none" turns it to ready without a click;
    // "Check Again" starts the look-out over.
    void microphoneArrivingAndCheckingAgain()
    {
        FakePlatform platform;
        MicrophonePermissionsView page(*platform.audioInputs);
        Hosted hosted(page);
        page.setActive(true);
        platform.fakeAudioInputs().watch()->tell(report(InputDeviceReport::Status::NoDevice));
        // Ready after NoDevice switches the primary button to Continue with no click.
        platform.fakeAudioInputs().watch()->tell(report(InputDeviceReport::Status::Ready, "Mic"));
        QCOMPARE(page.primaryButtonText(), QString("Continue"));

        platform.fakeAudioInputs().watch()->tell(report(InputDeviceReport::Status::NoDevice));
        // Check Again after another NoDevice starts a second watch and returns to the checking
        // title.
        buttonWithText(page, "Check Again")->click();
        QCOMPARE(platform.fakeAudioInputs().watches, 2);
        QCOMPARE(page.titleText(), QString("Checking microphone access..."));
    }

    // Every control of both pages, in every state, has a name and takes the keyboard focus.
    void controlsAreNamedAndFocusable()
    {
        FakePlatform platform;
        platform.fakePermissions().trusted = false;
        PermissionsView accessibility(*platform.permissions, *platform.accessibility);
        MicrophonePermissionsView microphone(*platform.audioInputs);
        microphone.setActive(true);
        // Puts the accessibility page in its untrusted state and the microphone page in its
        // no-device state before the buttons are inspected.
        platform.fakeAudioInputs().watch()->tell(report(InputDeviceReport::Status::NoDevice));
        for (QWidget* page : {static_cast<QWidget*>(&accessibility), static_cast<QWidget*>(&microphone)}) {
            const auto buttons = page->findChildren<QAbstractButton*>();
            QVERIFY(!buttons.isEmpty());
            for (QAbstractButton* button : buttons) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
                // Each button needs a non-empty accessible name; its visible text is printed on
                // failure.
                QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(), qPrintable(button->text()));
                // Tab focus must be in the focus policy so the control is reachable from the
                // keyboard.
                QVERIFY(button->focusPolicy() & Qt::TabFocus);
            }
        }
    }
};

QTEST_MAIN(TestPermissionSteps)
#include "tst_permissionsteps.moc"
