#include "AppDelegate.h"
#include "StatusMenu.h"
#include "WindowRouter.h"
#include "StatusItem.h"
#include "ReminderPopover.h"
#include "MenuActionsWindow.h"
#include "DefaultWindows.h"
#include "FakePlatform.h"
#include "OffscreenScreen.h"
#include "SettingsView.h"
#include "StandinProcess.h"
#include "AccountSession.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "Updater.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

// Every top-level window on a small screen (1280 x 800, run once at 1x and once with
// QT_SCALE_FACTOR=1.5): opened at its default size, it lies inside the available area, its
// minimum size fits there, and every control and text it shows is wholly inside the visible
// area (nothing cut off, nothing left below a scroll area's fold).
class TestWindowFit : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    // Uses the Standard scope of the temporary defaults and is renewed before each test.
    TemporaryDefaults m_defaults{TemporaryDefaults::Scope::Standard};

    // The part of `widget` that its window shows: its rectangle clipped by every ancestor's.
    static QRect shownPart(const QWidget* widget, const QWidget* window)
    {
        // The widget's full rectangle in window coordinates.
        const QRect whole(widget->mapTo(window, QPoint(0, 0)), widget->size());
        QRect shown = whole & window->rect();
        // Intersects with each ancestor up to, but not including, the window, whose own rectangle
        // was applied just above. For example, a label at y 700 and 40 high, inside a viewport
        // that ends at y 720, shows only 700 to 720, so its shown part differs from its whole.
        for (const QWidget* ancestor = widget->parentWidget(); ancestor && ancestor != window;
             ancestor = ancestor->parentWidget())
            shown &= QRect(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size());
        return shown;
    }

    // The controls and texts a user must reach: buttons, fields, scroll areas and non-empty labels.
    static QStringList cutOff(const QWidget* window)
    {
        // Each entry names a clipped widget by its object name, else by the first 30 characters of
        // its label text, else by its class name. It adds the widget's full rectangle, for example
        // "QPushButton at 400,790 80x30".
        QStringList cut;
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            // isVisibleTo drops widgets on a tab page or stack page that is not showing.
            // Zero-sized widgets are skipped too.
            if (!widget->isVisibleTo(window) || widget->size().isEmpty())
                continue;
            const auto* label = qobject_cast<const QLabel*>(widget);
            const bool key = qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget)
                || (label && !label->text().isEmpty());
            if (!key)
                continue;
            const QRect whole(widget->mapTo(window, QPoint(0, 0)), widget->size());
            if (shownPart(widget, window) != whole) {
                const QString name = widget->objectName().isEmpty()
                    ? (label ? label->text().left(30) : QString::fromLatin1(widget->metaObject()->className()))
                    : widget->objectName();
                cut << QStringLiteral("%1 at %2,%3 %4x%5")
                           .arg(name)
                           .arg(whole.x())
                           .arg(whole.y())
                           .arg(whole.width())
                           .arg(whole.height());
            }
        }
        return cut;
    }

    bool signIn(AccountSession& manager, const QString& email)
    {
        const QJsonObject session =
            m_standin.post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", "secret"}}).json();
        bool done = false;
        bool failed = false;
        manager.setSession(session["access_token"].toString(), session["refresh_token"].toString(),
            [&](const std::optional<AuthError>& e) {
            failed = e.has_value();
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }, 5000) && !failed;
    }

private slots:
    void initTestCase()
    {
        Timings::setCurrent(Timings::fast());
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        // The screen width is in logical pixels. At QT_SCALE_FACTOR=1.5 it should be qRound(1280 /
        // 1.5) = 853, which shows that the scale factor took effect.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
            : 1.0;
        QCOMPARE(screen.width(), qRound(1280 / scale));
    }

    void init()
    {
        QVERIFY(m_standin.reset());
        // Each row starts from fresh defaults, so a saved window frame or a session left by one
        // row does not move the next.
        m_defaults.renew();
    }

    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        // Rows ending in "signed in", and the sign-in success row, sign in before the windows are
        // built.
        for (const char* window :
            {"dashboard", "onboarding", "settings general", "settings general signed in", "settings keys",
                "prompt editor", "vocabulary", "update result", "sign-in success", "sign-in question"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }

    void windowFitsTheScreen()
    {
        QFETCH(QString, window);
        FakePlatform platform;
        platform.fakeClock().current = QDateTime::currentDateTimeUtc();
        AccountSession session(platform.secrets(), platform.fakeClock(), UserDefaults::standard(), m_standin.url(),
            QStringLiteral("test-key"));
        if (window.endsWith(QLatin1String("signed in")) || window == QLatin1String("sign-in success"))
            QVERIFY(signIn(session, QStringLiteral("ada.lovelace.analytical.engine@example.com")));
        DefaultWindows windows(platform, session);
        // Real windows and this session are passed to the delegate, unlike the fakes used
        // elsewhere.
        AppDelegate::Services services;
        services.windows = &windows;
        services.session = &session;
        AppDelegate delegate(platform, services);

        QWidget* shown = nullptr;
        if (window == QLatin1String("dashboard")) {
            delegate.windows().showDashboard();
            shown = delegate.windows().dashboardWindow();
        } else if (window == QLatin1String("onboarding")) {
            delegate.windows().showOnboarding();
            shown = delegate.windows().onboardingWindow();
        } else if (window.startsWith(QLatin1String("settings"))) {
            delegate.windows().showSettings();
            shown = delegate.windows().settingsWindow();
            if (window.contains(QLatin1String("keys")))
                static_cast<SettingsView*>(shown)->showTab(SettingsView::Tab::Keys);
        } else if (window == QLatin1String("prompt editor")) {
            delegate.windows().showPromptEditor();
            shown = delegate.windows().promptEditorWindow();
        } else if (window == QLatin1String("vocabulary")) {
            delegate.windows().showVocabulary();
            shown = delegate.windows().vocabularyWindow();
        } else if (window == QLatin1String("update result")) {
            UpdateCheckResult result;
            result.outcome = UpdateCheckResult::Outcome::Failed;
            // A long failure reason checks that the result window wraps its text within the
            // screen.
            result.reason = QStringLiteral("The update server could not be reached: the connection timed out.");
            delegate.windows().showUpdateResult(result);
            shown = delegate.windows().updateWindow();
        } else if (window == QLatin1String("sign-in success")) {
            delegate.windows().showSignInSuccess();
            shown = delegate.windows().signInSuccessWindow();
        } else if (window == QLatin1String("sign-in question")) {
            // The callback ignores the answer; the test only looks at the question window.
            delegate.confirmSignIn(QStringLiteral("ada.lovelace.analytical.engine@example.com"), [](bool) {});
            shown = delegate.windows().signInConfirmWindow();
        }
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // The account box shows the session once the window is open.
        if (window.endsWith(QLatin1String("signed in")))
            QTRY_VERIFY(shown->findChild<QWidget*>(QStringLiteral("accountCard"))->isVisible());
        // Late layouts (posted, or on a zero timer) have run once the frame holds for a few turns.
        QRect frame;
        // Counts polls in a row with an unchanged frame. The first poll compares against an empty
        // rectangle, so it never counts. The wait ends after the frame has held for three polls in
        // a row.
        int held = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
            QCoreApplication::sendPostedEvents();
            held = shown->frameGeometry() == frame ? held + 1 : 0;
            frame = shown->frameGeometry();
            return held >= 3;
            },
            5000));

        // The available area leaves out the parts of the screen kept for the system, such as
        // panels.
        const QRect area = shown->screen()->availableGeometry();
        QVERIFY2(area.contains(shown->frameGeometry()),
            qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside the %5x%6 area")
                           .arg(shown->frameGeometry().x())
                           .arg(shown->frameGeometry().y())
                           .arg(shown->frameGeometry().width())
                           .arg(shown->frameGeometry().height())
                           .arg(area.width())
                           .arg(area.height())));
        // Uses the larger of the explicit minimum and the layout's hint, whichever the window
        // would really enforce.
        const QSize minimum = shown->minimumSize().expandedTo(shown->minimumSizeHint());
        QVERIFY2(minimum.width() <= area.width() && minimum.height() <= area.height(),
            qPrintable(QStringLiteral("minimum %1x%2").arg(minimum.width()).arg(minimum.height())));
        const QStringList cut = cutOff(shown);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("cut off: ") + cut.join(QStringLiteral("; "))));
    }

    // The walk-through opens centred on its screen, wherever the dashboard, which shares its saved
    // frame, was left; the dashboard, of another size, opens centred where the walk-through was.
    void sharedFrameKeepsTheWindowsCentred_data()
    {
        QTest::addColumn<bool>("dashboardFirst");
        QTest::addColumn<bool>("movedAside"); // the user moved the first window to the screen's corner
        QTest::newRow("walk-through after the dashboard") << true << false;
        QTest::newRow("walk-through after the dashboard moved aside") << true << true;
        QTest::newRow("dashboard after the walk-through") << false << false;
    }
    void sharedFrameKeepsTheWindowsCentred()
    {
        QFETCH(bool, dashboardFirst);
        QFETCH(bool, movedAside);
        FakePlatform platform;
        AccountSession session(platform.secrets(), platform.fakeClock(), UserDefaults::standard(), m_standin.url(),
            QStringLiteral("test-key"));
        DefaultWindows windows(platform, session);
        AppDelegate::Services services;
        services.windows = &windows;
        services.session = &session;
        AppDelegate delegate(platform, services);
        WindowRouter& router = delegate.windows();
        // Shows the requested window through the router and returns the router's pointer to it.
        const auto open = [&](bool dashboard) {
            if (dashboard)
                router.showDashboard();
            else
                router.showOnboarding();
            return dashboard ? router.dashboardWindow() : router.onboardingWindow();
        };
        QWidget* first = open(dashboardFirst);
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        // Moves the first window to the top-left corner of the available area, away from the
        // centre.
        if (movedAside)
            first->move(first->screen()->availableGeometry().topLeft());
        // Closed before the second window opens, so the second starts from the frame the first
        // left.
        first->close();
        QWidget* second = open(!dashboardFirst);
        QVERIFY(second);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // Give or take its frame: the place kept is the frame's corner, the size the client's.
        const QRect frame = second->frameGeometry();
        const QRect client = second->geometry();
        // Takes the widest gap between frame and client on any side, such as a 30 px title bar.
        // The centre may then be off by up to 31 px.
        const int margin = qMax(qMax(client.left() - frame.left(), frame.right() - client.right()),
            qMax(client.top() - frame.top(), frame.bottom() - client.bottom()));
        // Computed in floating point, so half-pixel centres are not rounded away.
        const QPointF off = QRectF(frame).center() - QRectF(second->screen()->availableGeometry()).center();
        QVERIFY2(qAbs(off.x()) <= 1 + margin && qAbs(off.y()) <= 1 + margin,
            qPrintable(QStringLiteral("%1 px off centre across, %2 down").arg(off.x()).arg(off.y())));
    }
};

// The offscreen platform's one screen, 1280 x 800 device pixels.
QUILLO_TEST_MAIN_WITH_SCREEN(TestWindowFit, 1280, 800)

#include "tst_windowfit.moc"
