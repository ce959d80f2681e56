#include "Analytics.h"
#include "AppDelegate.h"
#include "StatusMenu.h"
#include "WindowRouter.h"
#include "StatusItem.h"
#include "ReminderPopover.h"
#include "MenuActionsWindow.h"
#include "AuthClient.h"
#include "KeyboardButton.h"
#include "OnboardingButton.h"
#include "ShellFakes.h"
#include "ShortcutRegistry.h"
#include "ShortcutSymbols.h"
#include "ShortcutsController.h"
#include "SignInConfirmDialog.h"
#include "StandinProcess.h"
#include "SuccessView.h"
#include "AccountSession.h"
#include "TemporaryDefaults.h"
#include "Timings.h"

#include "FakePlatform.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QApplication>
#include <QTest>

namespace {

struct Call {
    QString kind; // "identify" or "capture"
    QString name; // distinct id or event
    QVariantMap properties;
};

// Logs each capture and identify into calls in arrival order; setup does nothing and capture's
// three trailing maps are dropped, so tests compare only the event and its first property map.
class RecordingAnalytics final : public Analytics {
public:
    void setup(const QString&) override {}
    void capture(const QString& event, const QVariantMap& properties, const QVariantMap&, const QVariantMap&,
        const QVariantMap&) override
    {
        calls.append({"capture", event, properties});
    }
    void identify(const QString& distinctId, const QVariantMap& userProperties, const QVariantMap&) override
    {
        calls.append({"identify", distinctId, userProperties});
    }
    QList<Call> calls;
};

} // namespace

// The windows of a sign-in: the success window (keycaps, the session restored and the user
// identified, "Start using Quillo"), the question asked before an unasked-for link is installed,
// and the onboarding closing once the sign-in succeeded. Against the stand-in auth service.
class TestSignInWindows : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    TemporaryDefaults m_defaults{TemporaryDefaults::Scope::Standard};
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<AccountSession> m_manager;
    FakeWindows m_windows;
    std::unique_ptr<AppDelegate> m_delegate;
    RecordingAnalytics m_analytics;

    // Uses the fixed password "secret" and passes the returned access and refresh tokens to
    // setSession; missing tokens become empty strings. Returns true only if the callback ran
    // within 5000 ms and reported no AuthError.
    bool signIn(const QString& email)
    {
        const QJsonObject session =
            m_standin.post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", "secret"}}).json();
        bool done = false;
        std::optional<AuthError> error;
        m_manager->setSession(session["access_token"].toString(), session["refresh_token"].toString(),
            [&](const std::optional<AuthError>& e) {
            error = e;
            done = true;
        });
        // qWaitFor keeps the event loop running so the session's network reply can arrive and the
        // callback can set done.
        return QTest::qWaitFor([&] { return done; }, 5000) && !error;
    }

    // Null when no success window exists or it is not a SuccessView.
    SuccessView* successView() const { return qobject_cast<SuccessView*>(m_delegate->windows().signInSuccessWindow()); }

    // Icon names of every KeyboardButton in findChildren order, compared by the tests as the
    // sequence of keys shown.
    QStringList keycaps(QWidget* view) const
    {
        QStringList labels;
        for (KeyboardButton* key : view->findChildren<KeyboardButton*>())
            labels << key->iconName();
        return labels;
    }

    // The success window's restoration, once it ended.
    QString restored()
    {
        SuccessView* view = successView();
        if (!view)
            return QStringLiteral("no window");
        // Only a sessionRestored emitted after the spy exists is seen, so restoration must end
        // after this call; "nothing" means none came within 5000 ms.
        QSignalSpy ended(view, &SuccessView::sessionRestored);
        return ended.wait(5000) ? ended.first().first().toString() : QStringLiteral("nothing");
    }

private slots:
    void initTestCase()
    {
        // Fast timings and the shared analytics are set once for every test in the run.
        Timings::setCurrent(Timings::fast());
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        Analytics::setShared(&m_analytics);
    }
    // Clears the shared pointer so nothing reaches m_analytics after the run.
    void cleanupTestCase() { Analytics::setShared(nullptr); }

    void init()
    {
        QVERIFY(m_standin.reset());
        m_defaults.renew();
        m_platform = std::make_unique<FakePlatform>();
        // The fake clock starts at the real current UTC time.
        m_platform->fakeClock().current = QDateTime::currentDateTimeUtc();
        m_manager = std::make_unique<AccountSession>(m_platform->secrets(), m_platform->fakeClock(), *m_defaults,
            m_standin.url(), QStringLiteral("test-anon-key"));
        AppDelegate::Services services;
        services.windows = &m_windows;
        services.session = m_manager.get();
        m_delegate = std::make_unique<AppDelegate>(*m_platform, services);
        // Drops calls from earlier tests and anything logged while building the delegate.
        m_analytics.calls.clear();
    }
    void cleanup()
    {
        // Reverse of construction: the delegate holds the session and platform, and the session
        // holds the platform's secrets and clock.
        m_delegate.reset();
        m_manager.reset();
        m_platform.reset();
    }

    void successWindowShowsTheKeysAndIdentifiesTheUser()
    {
        // With popupFixer set to ⌥ J, the keycaps read "Alt", "J", then the hold key's name.
        m_platform->shortcuts->setShortcut(ShortcutName::popupFixer, ShortcutSymbols::shortcutFromArray({"⌥", "J"}));
        QVERIFY(signIn("ada@example.com"));
        m_delegate->windows().showSignInSuccess();
        QPointer<QWidget> first = m_delegate->windows().signInSuccessWindow();
        QCOMPARE(restored(), QString("identified"));
        m_delegate->windows().showSignInSuccess(); // a second sign-in replaces the window
        // QTRY because the replaced window goes away later, not during the call.
        QTRY_VERIFY(!first);
        SuccessView* view = successView();
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->size(), SuccessView::kSize);
        QCOMPARE(keycaps(view), (QStringList{"Alt", "J", m_platform->holdKeyMonitor->keyName()}));
        // Each key under the one name every window gives it.
        QStringList captions;
        for (const QLabel* label : view->findChildren<QLabel*>())
            captions << label->text();
        // Each caption must be present, and no "Grammar fix" text may appear anywhere.
        QVERIFY2(captions.contains("Open prompt picker") && captions.contains("Hold for voice mode")
                && !captions.join('|').contains("Grammar fix"),
            qPrintable(captions.join('|')));
        // The replacement window runs its own restoration, so a second identify and Shown pair is
        // logged.
        QCOMPARE(restored(), QString("identified"));

        // The card is only a rim: faint white at the top (0.2 seen through 0.3), gone at the
        // bottom, and nothing filled inside it.
        QWidget* card = view->findChild<QWidget*>("shortcutCard");
        QVERIFY(card);
        QImage painted(card->size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        card->render(&painted, {}, {}, QWidget::RenderFlags()); // the card alone, without its keys
        const int middle = card->width() / 2;
        // Expected alpha at the top row: 255 × 0.2 × 0.3 = 15.3, rounded to 15, with a tolerance
        // of 2 for compositing. Rows 8, the middle and height−2 lie inside or at the bottom and
        // must be fully transparent.
        QVERIFY2(qAbs(painted.pixelColor(middle, 1).alpha() - qRound(255 * 0.2 * 0.3)) <= 2,
            qPrintable(QString::number(painted.pixelColor(middle, 1).alpha())));
        QCOMPARE(painted.pixelColor(middle, card->height() - 2).alpha(), 0);
        QCOMPARE(painted.pixelColor(middle, card->height() / 2).alpha(), 0);
        QCOMPARE(painted.pixelColor(middle, 8).alpha(), 0);

        // Two showings, each logging identify then "Success View Shown", so calls 0–1 belong to
        // the first window and 2–3 to the second.
        QCOMPARE(m_analytics.calls.size(), 4); // each showing: identify, then the event
        const Call identify = m_analytics.calls[2];
        QCOMPARE(identify.kind, QString("identify"));
        QCOMPARE(identify.name, QString("ada@example.com"));
        QCOMPARE(identify.properties, (QVariantMap{{"email", "ada@example.com"}}));
        const Call shown = m_analytics.calls[3];
        QCOMPARE(shown.name, QString("Success View Shown"));
        QCOMPARE(shown.properties, (QVariantMap{{"email", "ada@example.com"}, {"identified", true}}));

        // Waits for the session's email so the Complete event carries the real address, not the
        // loading text.
        QTRY_COMPARE(m_manager->email(), QString("ada@example.com"));
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        QCOMPARE(m_analytics.calls.last().name, QString("Success View Complete"));
        QCOMPARE(m_analytics.calls.last().properties, (QVariantMap{{"email", "ada@example.com"}}));
        // Pressing start closes the success window.
        QVERIFY(!m_delegate->windows().signInSuccessWindow());
    }

    // No sign-in and no popupFixer shortcut, so only the hold key's keycap appears, restoration
    // reports "no session", and nothing is logged.
    void successWindowWithoutPickerKeysOrSession()
    {
        m_delegate->windows().showSignInSuccess();
        QCOMPARE(keycaps(successView()), QStringList{m_platform->holdKeyMonitor->keyName()});
        QCOMPARE(restored(), QString("no session"));
        QVERIFY(m_analytics.calls.isEmpty());
        // Finished before any look-up: the manager's text as it stands.
        successView()->finish();
        QCOMPARE(m_analytics.calls.size(), 1);
        // The Complete event takes the session's email as it stands, here the kLoading text.
        QCOMPARE(m_analytics.calls[0].properties, (QVariantMap{{"email", AccountSession::kLoading}}));
    }

    // "Start using Quillo" has the keyboard: Return, Enter and Space each press it.
    void successWindowStartsByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void successWindowStartsByKeyboard()
    {
        QFETCH(int, key);
        m_delegate->windows().showSignInSuccess();
        QCOMPARE(restored(), QString("no session"));
        SuccessView* view = successView();
        view->activateWindow();
        // The window must be active before key clicks reach its focus widget.
        QVERIFY(QTest::qWaitForWindowActive(view));
        // Tab walks to it, as a user would, wherever the window put the keyboard first.
        for (int i = 0; i < 10 && QApplication::focusWidget() != view->startButton(); ++i)
            QTest::keyClick(view->windowHandle(), Qt::Key_Tab);
        // Up to ten Tab presses must reach the start button, whatever widget held focus first.
        QCOMPARE(QApplication::focusWidget(), view->startButton());
        QTest::keyClick(view->windowHandle(), Qt::Key(key));
        QTRY_VERIFY(!m_delegate->windows().signInSuccessWindow());
        // With no session no identify or Shown is logged, so Complete is the only call.
        QCOMPARE(m_analytics.calls.size(), 1);
        QCOMPARE(m_analytics.calls[0].name, QString("Success View Complete"));
    }

    void successWindowReportsARefusedSession()
    {
        QVERIFY(signIn("ada@example.com"));
        QVERIFY(m_standin.control("auth", {{"respond", QJsonObject{{"endpoint", "user"}, {"status", 401}}}}));
        m_delegate->windows().showSignInSuccess();
        QCOMPARE(restored(), QString("failed"));
        QCOMPARE(m_analytics.calls.size(), 1);
        QCOMPARE(m_analytics.calls[0].name, QString("Success View Shown"));
        QCOMPARE(m_analytics.calls[0].properties.value("identified"), QVariant(false));
        // The Shown event carries a non-empty error text next to identified=false.
        QVERIFY(!m_analytics.calls[0].properties.value("error").toString().isEmpty());
        QVERIFY(successView()->isVisible()); // still usable
    }

    void confirmationAnswersOnce_data()
    {
        // Five ways the question can end; only the Sign In button gives true.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Sign In") << "sign in" << true;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("window closed") << "close" << false;
        QTest::newRow("replaced by another question") << "replace" << false;
    }
    void confirmationAnswersOnce()
    {
        QFETCH(QString, how);
        QFETCH(bool, accepted);
        QList<bool> answers;
        // The markup in the address must be shown literally, which the PlainText check below
        // confirms.
        m_delegate->confirmSignIn("eve@example.com<b>", [&](bool yes) { answers << yes; });
        auto* dialog = qobject_cast<SignInConfirmDialog*>(m_delegate->windows().signInConfirmWindow());
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->emailLabel()->text(), QString("eve@example.com<b>"));
        QCOMPARE(dialog->emailLabel()->textFormat(), Qt::PlainText);
        QTRY_COMPARE(QApplication::focusWidget(), dialog->cancelButton()); // Return declines
        if (how == "sign in")
            dialog->signInButton()->click();
        else if (how == "cancel")
            dialog->cancelButton()->click();
        else if (how == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == "close")
            dialog->close();
        else
            m_delegate->confirmSignIn("other@example.com", [](bool) {});
        // Exactly one answer must be given at once.
        QCOMPARE(answers, QList<bool>{accepted});
        // Waits until this dialog is gone or replaced, then checks again that no second answer
        // arrived late.
        QTRY_VERIFY(
            m_delegate->windows().signInConfirmWindow() != dialog || !m_delegate->windows().signInConfirmWindow());
        QCOMPARE(answers, QList<bool>{accepted});
    }

    void onboardingClosesOnceSignedIn()
    {
        m_delegate->windows().showOnboarding();
        QVERIFY(m_delegate->windows().onboardingWindow());
        // Closes onboarding immediately and shows a visible success window.
        m_delegate->signInSucceeded();
        QVERIFY(!m_delegate->windows().onboardingWindow());
        QVERIFY(
            m_delegate->windows().signInSuccessWindow() && m_delegate->windows().signInSuccessWindow()->isVisible());
    }
};

// QTEST_MAIN creates the QApplication that the widgets and event loop need.
QTEST_MAIN(TestSignInWindows)
#include "tst_signinwindows.moc"
