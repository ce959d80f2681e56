#include "AccountView.h"
#include "AuthClient.h"
#include "AuthSession.h"
#include "FakePlatform.h"
#include "FakeShortcutRegistry.h"
#include "FakeTextServices.h"
#include "GeneralTabView.h"
#include "GeneralView.h"
#include "RadioButton.h"
#include "SettingsView.h"
#include "ShortcutRecorder.h"
#include "ShortcutsController.h"
#include "AccountSession.h"
#include "LogCapture.h"
#include "TemporaryDefaults.h"
#include "ScaledFont.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QUrlQuery>

// Stands in for the browser: every https page Quillo asks to open.
class PageLog : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

namespace {

const Shortcut ctrlAltV(Qt::Key_V, ShortcutModifier::Control | ShortcutModifier::Option);

// The settings window over the fake platform, with a session manager whose service cannot be
// reached: the stored session is all it knows.
struct Fixture {
    TemporaryDefaults defaults;
    FakePlatform platform;
    NoShortcutActions actions;
    ShortcutsController controller{*platform.shortcuts, nullptr, *defaults, actions};
    AccountSession session{platform.secrets(), platform.fakeClock(), *defaults,
        QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key")};
    std::unique_ptr<SettingsView> view;

    SettingsView& open()
    {
        view = std::make_unique<SettingsView>(platform, session, *defaults);
        view->show();
        return *view;
    }
    GeneralView& general() { return *view->generalTab()->generalView(); }
    AccountView& account() { return *view->generalTab()->accountView(); }
    // Switching to the Keys tab and back shows the General tab again.
    void showGeneralAgain()
    {
        view->showTab(SettingsView::Tab::Keys);
        view->showTab(SettingsView::Tab::General);
    }
};

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT

    PageLog m_pages;

private slots:
    void initTestCase()
    {
        qputenv("QUILLO_WEBSITE_URL", "https://app.quillo.test");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_pages, "open");
    }
    void init() { m_pages.opened.clear(); }

    // The voice key: "isFnKeyEnabled" gets its default once, the rows store the choice (the hold
    // key on or off), and push-to-talk's recorded shortcut is applied, never changed and live
    // whichever row is chosen; both rows name it.
    void voiceKey_data()
    {
        QTest::addColumn<QVariant>("storedFnKey");
        QTest::addColumn<QVariant>("storedDefaultSet");
        QTest::addColumn<QString>("click");
        QTest::addColumn<bool>("customShown");
        QTest::addColumn<bool>("fnKeyAfter");

        const QVariant absent;
        QTest::newRow("fresh installation") << absent << absent << "" << false << true;
        QTest::newRow("custom shortcut chosen before") << QVariant(false) << QVariant(true) << "" << true << false;
        QTest::newRow("custom shortcut, default never set") << QVariant(false) << absent << "" << false << true;
        QTest::newRow("choosing the custom row") << absent << absent << "custom" << true << false;
        QTest::newRow("choosing the hold-key row") << QVariant(false) << QVariant(true) << "hold" << false << true;
    }
    void voiceKey()
    {
        QFETCH(QVariant, storedFnKey);
        QFETCH(QVariant, storedDefaultSet);
        QFETCH(QString, click);
        QFETCH(bool, customShown);
        QFETCH(bool, fnKeyAfter);

        Fixture f;
        if (storedFnKey.isValid())
            f.defaults->setBool("isFnKeyEnabled", storedFnKey.toBool());
        if (storedDefaultSet.isValid())
            f.defaults->setBool("hasSetFnKeyDefault", storedDefaultSet.toBool());
        const QStringList voiceShortcut{"⌃", "⌥", "V"};
        f.defaults->setStringArray("voiceShortcut", voiceShortcut);
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        GeneralView& general = f.general();
        if (click == "custom")
            QTest::mouseClick(general.customShortcutChoice(), Qt::LeftButton);
        else if (click == "hold")
            QTest::mouseClick(general.holdKeyChoice(), Qt::LeftButton);

        QCOMPARE(general.customShortcutChoice()->isChecked(), customShown);
        QCOMPARE(general.holdKeyChoice()->isChecked(), !customShown);
        QVERIFY(general.voiceRecorder()->isVisible());
        QVERIFY(general.holdKeyChoice()->text().contains("Ctrl+Alt+V"));
        QVERIFY(general.customShortcutChoice()->text().contains("Ctrl+Alt+V"));
        QCOMPARE(f.defaults->boolValue("isFnKeyEnabled"), std::optional<bool>(fnKeyAfter));
        QCOMPARE(f.defaults->boolValue("hasSetFnKeyDefault"), std::optional<bool>(true));

        // Later showings leave the choice alone.
        f.showGeneralAgain();
        QCOMPARE(f.defaults->boolValue("isFnKeyEnabled"), std::optional<bool>(fnKeyAfter));
        QCOMPARE(general.customShortcutChoice()->isChecked(), customShown);

        QCOMPARE(f.defaults->stringArray("voiceShortcut"), std::optional<QStringList>(voiceShortcut));
        QCOMPARE(f.platform.shortcuts->shortcut("HoldToTranscribe"), std::optional<Shortcut>(ctrlAltV));
        QVERIFY(f.platform.shortcuts->isEnabled("HoldToTranscribe"));
    }

    void recordingTheVoiceShortcutStoresItsSymbols()
    {
        Fixture f;
        f.defaults->setBool("hasSetFnKeyDefault", true);
        f.defaults->setBool("isFnKeyEnabled", false);
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        ShortcutRecorder& recorder = *f.general().voiceRecorder();
        QTest::mouseClick(recorder.findChild<QPushButton*>("shortcutField"), Qt::LeftButton);
        QVERIFY(recorder.isRecording());
        const LogCapture log;
        QTest::keyClick(&recorder, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.defaults->stringArray("voiceShortcut"), (std::optional<QStringList>({"⌃", "⌥", "V"})));
        QCOMPARE(log.containing("DEBUG: Saving voice shortcut:").size(), 1);
        QCOMPARE(f.platform.shortcuts->shortcut("HoldToTranscribe"), std::optional<Shortcut>(ctrlAltV));

        // A key push-to-talk cannot read back is refused with a hint, and nothing is stored.
        QTest::mouseClick(recorder.findChild<QPushButton*>("shortcutField"), Qt::LeftButton);
        QTest::keyClick(&recorder, Qt::Key_5, Qt::AltModifier);
        QVERIFY(recorder.isHintVisible());
        QCOMPARE(f.defaults->stringArray("voiceShortcut"), (std::optional<QStringList>({"⌃", "⌥", "V"})));
    }

    // Chosen on its ring, a voice-mode row and the row it replaces change over an animation; chosen
    // on its text, at once.
    void choosingOnTheRingAnimates_data()
    {
        QTest::addColumn<bool>("onRing");
        QTest::newRow("ring") << true;
        QTest::newRow("text") << false;
    }
    void choosingOnTheRingAnimates()
    {
        QFETCH(bool, onRing);
        Fixture f;
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        auto* hold = qobject_cast<RadioButton*>(f.general().holdKeyChoice());
        auto* custom = qobject_cast<RadioButton*>(f.general().customShortcutChoice());
        QVERIFY(hold && custom);
        QCOMPARE(hold->selectionProgress(), 1.0);
        QCOMPARE(custom->selectionProgress(), 0.0);
        const QPoint where = onRing ? custom->ringArea().center() : QPoint(custom->width() - 4, custom->height() / 2);
        QTest::mouseClick(custom, Qt::LeftButton, {}, where);
        QVERIFY(custom->isChecked() && !hold->isChecked());
        QCOMPARE(custom->selectionProgress() < 1.0, onRing);
        QCOMPARE(hold->selectionProgress() > 0.0, onRing);
        QTRY_COMPARE(custom->selectionProgress(), 1.0);
        QTRY_COMPARE(hold->selectionProgress(), 0.0);
    }

    // The window grows to the General tab's content sideways too: nothing is cut off on the right.
    void generalTabShowsWhole_data()
    {
        QTest::addColumn<QStringList>("voiceShortcut");
        QTest::addColumn<qreal>("fontScale");
        QTest::newRow("long recorded shortcut") << QStringList{"⌃", "⌥", "⇧", "⌘", "⌫"} << 1.0;
        QTest::newRow("font at 150 %") << QStringList{"⌃", "⌥", "V"} << 1.5;
    }
    void generalTabShowsWhole()
    {
        QFETCH(QStringList, voiceShortcut);
        QFETCH(qreal, fontScale);
        const ScaledApplicationFont font(fontScale);

        Fixture f;
        f.defaults->setStringArray("voiceShortcut", voiceShortcut);
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        GeneralView& general = f.general();
        auto* page = f.view->findChild<QScrollArea*>();
        QVERIFY(page);
        QWidget* viewport = page->viewport();
        const QList<QWidget*> controls{general.holdKeyChoice(), general.customShortcutChoice(),
            general.voiceRecorder()};
        for (QWidget* control : controls) {
            QTRY_VERIFY2(control->mapTo(viewport, QPoint(control->sizeHint().width(), 0)).x() <= viewport->width()
                    && control->width() >= control->sizeHint().width(),
                qPrintable(control->objectName() + " " + QString::number(control->width()) + " of "
                    + QString::number(control->sizeHint().width())));
        }
    }

    // The switch shows what is on disk: after a change, after a failed change, and when shown again.
    void launchAtLogin_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("switchAfter");

        QTest::newRow("turned on") << false << QString() << true;
        QTest::newRow("turned off") << true << QString() << false;
        QTest::newRow("turning on fails") << false << QString("The autostart folder cannot be written") << false;
        QTest::newRow("turning off a read-only entry")
            << true << QString("/home/ann/.config/autostart/quillo.desktop is read-only, so Quillo left it as it is")
            << true;
    }
    void launchAtLogin()
    {
        QFETCH(bool, onDisk);
        QFETCH(QString, failure);
        QFETCH(bool, switchAfter);

        Fixture f;
        FakeLaunchAtLogin& launch = f.platform.fakeLaunchAtLogin();
        launch.enabled = onDisk;
        launch.failure = failure;
        f.open();
        QCheckBox* toggle = f.general().launchAtLoginSwitch();
        QCOMPARE(toggle->isChecked(), onDisk);

        toggle->click();
        QCOMPARE(launch.requests, QList<bool>{!onDisk});
        QCOMPARE(launch.enabled, switchAfter);
        QCOMPARE(toggle->isChecked(), switchAfter);
        QLabel* error = f.general().launchAtLoginError();
        QCOMPARE(error->isVisible(), !failure.isEmpty());
        if (!failure.isEmpty()) {
            QCOMPARE(error->text(), failure);
            // Heard as a notice is: screen readers hear the name of a notification.
            QCOMPARE(error->accessibleName(), failure);
            QCOMPARE(QAccessible::queryAccessibleInterface(error)->role(), QAccessible::Notification);
        }

        // Changed behind the window's back: the next showing tells.
        launch.enabled = !launch.enabled;
        f.showGeneralAgain();
        QCOMPARE(toggle->isChecked(), launch.enabled);
    }

    void gpt4ChoiceIsStored()
    {
        Fixture f;
        f.defaults->setBool("isGPT4Selected", true);
        f.open();
        QCheckBox* toggle = f.general().gpt4Switch();
        QVERIFY(toggle->isChecked());
        toggle->click();
        QCOMPARE(f.defaults->boolValue("isGPT4Selected"), std::optional<bool>(false));

        // A new window reads the stored choice.
        f.open();
        QVERIFY(!f.general().gpt4Switch()->isChecked());
    }

    void signedOutOffersSignIn()
    {
        Fixture f;
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        AccountView& account = f.account();
        // Showing the box re-reads the session: there is none.
        QTRY_COMPARE(f.session.email(), AccountSession::kEmailNotFound);
        QVERIFY(account.signInButton()->isVisible());
        QVERIFY(!account.signedInCard()->isVisible());

        // Each press asks for its own sign-in: the page carries a fresh state the manager knows once.
        QTest::mouseClick(account.signInButton(), Qt::LeftButton);
        QTest::mouseClick(account.signInButton(), Qt::LeftButton);
        QCOMPARE(m_pages.opened.size(), 2);
        QStringList states;
        for (const QUrl& page : m_pages.opened) {
            QCOMPARE(page.adjusted(QUrl::RemoveQuery), QUrl("https://app.quillo.test/success"));
            states << QUrlQuery(page).queryItemValue("state");
            QVERIFY2(states.last().size() >= 40, qPrintable(states.last()));
        }
        QVERIFY(states[0] != states[1]);
        QVERIFY(f.session.signInRequests().consume(states[1]));
        QVERIFY(!f.session.signInRequests().consume(states[1]));
        QVERIFY(f.session.signInRequests().consume(states[0]));
    }

    void signedInShowsTheAccount()
    {
        Fixture f;
        const qint64 inAnHour = f.platform.fakeClock().current.toSecsSinceEpoch() + 3600;
        f.platform.secrets().values.insert(AuthClient::kSessionKey,
            AuthSession{"access", "refresh", inAnHour, AuthUser{"user-1", QStringLiteral("ada@example.com")}}.encode());
        f.open();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        AccountView& account = f.account();
        // The signed-out box finds the stored session and turns into the card.
        QTRY_VERIFY(account.signedInCard()->isVisible());
        QVERIFY(!account.signInButton()->isVisible());
        QCOMPARE(account.emailLabel()->text(), QString("ada@example.com"));
        // The card, shown while the settings window has the keyboard, keeps that window above the others.
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        f.showGeneralAgain();
        QTRY_VERIFY(f.view->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

        QTest::mouseClick(account.manageButton(), Qt::LeftButton);
        QCOMPARE(m_pages.opened, QList<QUrl>{QUrl("https://app.quillo.test")});

        // The service cannot be reached: the session still ends on this machine, and the user is
        // told that the service did not hear of it.
        QVERIFY(!account.signOutNotice()->isVisible());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to sign out: "));
        QTest::mouseClick(account.signOutButton(), Qt::LeftButton);
        QTRY_VERIFY(account.signInButton()->isVisible());
        QVERIFY(!account.signedInCard()->isVisible());
        QVERIFY(!f.session.isSignedIn());
        QVERIFY(account.signOutNotice()->isVisible());
        QVERIFY(account.signOutNotice()->text().startsWith("Signed out on this computer."));
    }

    // The card floats the window it shows in, in place, once that window has the keyboard; never
    // the window that had the keyboard when the card appeared (here the session turns up while the
    // user is in the dashboard).
    void cardFloatsItsOwnWindowOnceItIsTheKeyWindow()
    {
        Fixture f;
        const auto floats = [](QWidget& window) {
            return window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
        };
        const qint64 inAnHour = f.platform.fakeClock().current.toSecsSinceEpoch() + 3600;
        f.platform.secrets().values.insert(AuthClient::kSessionKey,
            AuthSession{"access", "refresh", inAnHour, AuthUser{"user-1", QStringLiteral("ada@example.com")}}.encode());
        f.view = std::make_unique<SettingsView>(f.platform, f.session, *f.defaults);
        f.view->showTab(SettingsView::Tab::Keys);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QWidget dashboard;
        dashboard.show();
        QVERIFY(QTest::qWaitForWindowActive(&dashboard));
        f.view->showTab(SettingsView::Tab::General); // the account box reads the session
        QTRY_VERIFY(f.account().signedInCard()->isVisible());
        QCoreApplication::processEvents(); // what the card's showing queued
        QCOMPARE(QApplication::activeWindow(), &dashboard);
        QVERIFY(!floats(dashboard));
        QVERIFY(!floats(*f.view));

        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QTRY_VERIFY(floats(*f.view));
        QVERIFY(f.view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(f.view->isVisible()); // floated in place, not hidden and shown again
        QVERIFY(!floats(dashboard));
    }

    void accessibilityStatusOffersToTurnItOn()
    {
        Fixture f;
        f.platform.fakePermissions().trusted = false;
        f.open();
        GeneralTabView& tab = *f.view->generalTab();
        QCOMPARE(tab.accessibilityStatus()->text(), QString("Accessibility: Not Granted"));
        QVERIFY(tab.turnOnAccessibilityButton()->isVisible());

        f.platform.fakePermissions().trusted = true;
        QTest::mouseClick(tab.turnOnAccessibilityButton(), Qt::LeftButton);
        QVERIFY(f.platform.fakeAccessibility().enabled);
        QCOMPARE(tab.accessibilityStatus()->text(), QString("Accessibility Granted"));
        QVERIFY(!tab.turnOnAccessibilityButton()->isVisible());
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
