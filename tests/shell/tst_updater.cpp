#include "AppConfig.h"
#include "AppDelegate.h"
#include "StatusMenu.h"
#include "WindowRouter.h"
#include "StatusItem.h"
#include "ReminderPopover.h"
#include "MenuActionsWindow.h"
#include "FakePlatform.h"
#include "ShellFakes.h"
#include "StandinProcess.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "UpdateResultWindow.h"
#include "Updater.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using Outcome = UpdateCheckResult::Outcome;
// Together with the qRegisterMetaType call in initTestCase, this lets QSignalSpy store the result
// in a QVariant and value<UpdateCheckResult>() unpack it.
Q_DECLARE_METATYPE(UpdateCheckResult)

// Stands in for the browser: remembers the pages Quillo asked it to open.
class PageOpener : public QObject {
    Q_OBJECT
public:
    // Keeps URLs in the order they arrived; the shell test expects exactly one.
    QList<QUrl> opened;
public slots:
    // Must stay a slot named open, because setUrlHandler reaches it by that name.
    void open(const QUrl& url) { opened << url; }
};

class TestUpdater : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    TemporaryDefaults m_defaults;

    QUrl feed() const { return m_standin.url("/updates/feed.json"); }

    // The check's reply has ended and been let go: whatever it was to report is reported by now.
    static bool checkEnded(const Updater& updater) { return updater.findChildren<QNetworkReply*>().isEmpty(); }

    // Scans the current top-level widgets on every call and keeps only the visible ones. A closed
    // window that still exists therefore counts as gone.
    static QList<UpdateResultWindow*> resultWindows()
    {
        QList<UpdateResultWindow*> shown;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* result = qobject_cast<UpdateResultWindow*>(window); result && result->isVisible())
                shown << result;
        }
        return shown;
    }

private slots:
    void initTestCase()
    {
        // Registered before any spy is made for checkFinished.
        qRegisterMetaType<UpdateCheckResult>();
        // The server is started once for the whole run. If it fails to start, its error text
        // becomes the failure message.
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        Timings::setCurrent(Timings::fast());
    }

    void init() { QVERIFY(m_standin.reset()); }

    // The outcome column holds -1 for rows where no signal is expected. A newer version is
    // reported whether asked or not, but the current version is reported only when asked. A
    // download page that is plain http or empty fails with a message naming https, even when the
    // version is older. Server errors and unreadable feeds have their own messages, and
    // launch-time failures stay silent.
    void outcomes_data()
    {
        QTest::addColumn<QJsonObject>("feed");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<int>("outcome"); // -1: nothing said
        QTest::addColumn<QString>("said");

        const QJsonObject newer{{"version", "99.1.0"}, {"url", "https://quillo.example/get"}};
        const QJsonObject same{{"version", AppConfig::version()}};
        const QJsonObject newerOverHttp{{"version", "99.1.0"}, {"url", "http://quillo.example/get"}};
        const QJsonObject olderOverHttp{{"version", "0.0.1"}, {"url", "http://quillo.example/get"}};
        const QJsonObject noPage{{"version", "99.1.0"}, {"url", ""}};
        QTest::newRow("newer, asked") << newer << true << int(Outcome::Available) << "Quillo 99.1.0 is available";
        QTest::newRow("newer, at launch") << newer << false << int(Outcome::Available) << "Quillo 99.1.0 is available";
        QTest::newRow("current, asked") << same << true << int(Outcome::UpToDate) << "is up to date";
        QTest::newRow("current, at launch") << same << false << -1 << "";
        QTest::newRow("newer over http, asked") << newerOverHttp << true << int(Outcome::Failed) << "https";
        QTest::newRow("newer over http, at launch") << newerOverHttp << false << -1 << "";
        QTest::newRow("older over http, asked") << olderOverHttp << true << int(Outcome::Failed) << "https";
        QTest::newRow("no page, asked") << noPage << true << int(Outcome::Failed) << "https";
        QTest::newRow("server error, asked")
            << QJsonObject{{"status", 503}} << true << int(Outcome::Failed) << "could not be reached";
        QTest::newRow("server error, at launch") << QJsonObject{{"status", 503}} << false << -1 << "";
        QTest::newRow("unreadable feed, asked")
            << QJsonObject{{"malformed", true}} << true << int(Outcome::Failed) << "could not be read";
    }

    void outcomes()
    {
        QFETCH(QJsonObject, feed);
        QFETCH(bool, interactive);
        QFETCH(int, outcome);
        QFETCH(QString, said);
        QVERIFY(m_standin.control("updates", feed));
        Updater updater(this->feed(), AppConfig::version());
        QSignalSpy finished(&updater, &Updater::checkFinished);
        // Picks the asked or the launch-time entry point for the row.
        interactive ? updater.checkForUpdates() : updater.checkInBackground();
        // Waits until the request has actually reached the server, so the silent rows below are
        // judged after the check has really run.
        QTRY_COMPARE(m_standin.state("updates").value("reads").toInt(), 1);
        if (outcome < 0) {
            // For silent rows, the test waits until the reply is gone before asserting that
            // nothing was emitted. Asserting earlier could pass before a late result had a chance
            // to arrive.
            QTRY_VERIFY(checkEnded(updater));
            QCOMPARE(finished.count(), 0);
            return;
        }
        QTRY_COMPARE(finished.count(), 1);
        // The first argument of the first emission is the result.
        const auto result = finished.first().first().value<UpdateCheckResult>();
        QCOMPARE(int(result.outcome), outcome);
        // Checks the text the user would see. On failure, the whole message is printed.
        QVERIFY2(UpdateResultWindow::message(result).contains(said), qPrintable(UpdateResultWindow::message(result)));
        if (result.outcome == Outcome::Available)
            QCOMPARE(result.downloadPage, QUrl("https://quillo.example/get"));
    }

    // A feed that answers a byte at a time, or floods: the check ends by its deadline, having
    // read no more than the bound.
    void boundedAsAWhole_data()
    {
        QTest::addColumn<QJsonObject>("feed");
        QTest::addColumn<QString>("said");
        // The first row trickles one byte every 20 ms and should fail for not arriving in time.
        // The second sends 8 MiB in 64 KiB chunks and should fail as too large.
        QTest::newRow("a byte at a time") << QJsonObject{{"chunkBytes", 1}, {"chunkMs", 20}} << "in time";
        QTest::newRow("flood") << QJsonObject{{"fillerBytes", 8 * 1024 * 1024}, {"chunkBytes", 64 * 1024}}
                               << "too large";
    }
    void boundedAsAWhole()
    {
        QFETCH(QJsonObject, feed);
        QFETCH(QString, said);
        QVERIFY(m_standin.control("updates", feed));
        Timings quick = Timings::fast();
        // A 300 ms deadline keeps the slow feed short. The 5 s wait below leaves a wide margin
        // over it.
        quick.updateCheckTimeoutMs = 300;
        Timings::setCurrent(quick);
        Updater updater(this->feed(), AppConfig::version());
        QSignalSpy finished(&updater, &Updater::checkFinished);
        // The failure is expected to log this warning. QtTest also fails the test if the warning
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Update check failed:"));
        updater.checkForUpdates();
        const bool ended = finished.wait(5000);
        // Fast timings are restored before any check can end the test early, so later tests never
        // run with the 300 ms deadline.
        Timings::setCurrent(Timings::fast());
        QVERIFY2(ended, "the check did not end by its deadline");
        const auto result = finished.first().first().value<UpdateCheckResult>();
        QCOMPARE(result.outcome, Outcome::Failed);
        QVERIFY2(result.reason.contains(said), qPrintable(result.reason));
    }

    void notConfiguredOrUnreachable()
    {
        // With no URL, the launch-time check says nothing and the asked check reports
        // NotConfigured at once. That is why exactly one emission is counted, with no waiting.
        Updater unconfigured(QUrl(), AppConfig::version());
        QSignalSpy quiet(&unconfigured, &Updater::checkFinished);
        unconfigured.checkInBackground();
        unconfigured.checkForUpdates();
        QCOMPARE(quiet.count(), 1);
        QCOMPARE(quiet.first().first().value<UpdateCheckResult>().outcome, Outcome::NotConfigured);

        // An unreachable server fails asynchronously with a non-empty reason.
        Updater unreachable(StandinProcess::unreachableUrl(), AppConfig::version());
        QSignalSpy failed(&unreachable, &Updater::checkFinished);
        unreachable.checkForUpdates();
        QTRY_COMPARE(failed.count(), 1);
        const auto result = failed.first().first().value<UpdateCheckResult>();
        QCOMPARE(result.outcome, Outcome::Failed);
        QVERIFY(!result.reason.isEmpty());
    }

    // The menu's "Check for Updates…" and the launch-time check, as the user sees them.
    void theShellShowsTheResult()
    {
        // Set before the delegate is built; the test expects the delegate's updater to use this
        // feed.
        qputenv("QUILLO_UPDATE_FEED_URL", feed().toEncoded());
        PageOpener browser;
        QDesktopServices::setUrlHandler("https", &browser, "open");
        FakePlatform platform;
        FakeWindows windows;
        // No shortcut service is passed here.
        AppDelegate delegate(platform, {&windows, nullptr});

        // At launch with nothing newer: not a word.
        delegate.applicationDidFinishLaunching();
        // The launch check must have reached the server and finished before the test asserts that
        // no window appeared.
        QTRY_COMPARE(m_standin.state("updates").value("reads").toInt(), 1);
        QTRY_VERIFY(checkEnded(delegate.updater()));
        QVERIFY(resultWindows().isEmpty());

        // Asked from the menu: the answer shows, and closes with its button.
        // Found anew for each use: the menu is rebuilt (the onboarding opening, say) and its items
        // with it.
        const auto check = [&] {
            for (QAction* action : delegate.menu().statusItem()->menu()->actions()) {
                if (action->text() == QStringLiteral("Check for Updates…"))
                    return action;
            }
            // The cast gives both return statements the same type, so the lambda's return type
            // deduces as QAction*.
            return static_cast<QAction*>(nullptr);
        };
        QVERIFY(check());
        check()->trigger();
        QTRY_COMPARE(resultWindows().size(), 1);
        QVERIFY(resultWindows().first()->messageLabel()->text().contains("up to date"));
        // An up-to-date result has no download button; the getter returns null.
        QVERIFY(!resultWindows().first()->downloadButton());
        resultWindows().first()->closeButton()->click();
        QTRY_VERIFY(resultWindows().isEmpty());

        // A newer version: its button opens the download page.
        QVERIFY(m_standin.control("updates", {{"version", "99.1.0"}, {"url", "https://quillo.example/get"}}));
        check()->trigger();
        QTRY_COMPARE(resultWindows().size(), 1);
        UpdateResultWindow* shown = resultWindows().first();
        QVERIFY(shown->messageLabel()->text().contains("99.1.0"));
        // The download button must carry an accessible name.
        QVERIFY(!shown->downloadButton()->accessibleName().isEmpty());
        shown->downloadButton()->click();
        // The click hands exactly the feed's page to the handler once, and the window then closes.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl("https://quillo.example/get")});
        QTRY_VERIFY(resultWindows().isEmpty());

        // Removes the handler and the variable so that later tests start without them.
        QDesktopServices::unsetUrlHandler("https");
        qunsetenv("QUILLO_UPDATE_FEED_URL");
    }
};

QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
