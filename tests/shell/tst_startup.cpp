#include "FakePlatform.h"
#include "AppDelegate.h"
#include "HeldLock.h"
#include "IniFile.h"
#include "StatusMenu.h"
#include "WindowRouter.h"
#include "StatusItem.h"
#include "ReminderPopover.h"
#include "MenuActionsWindow.h"
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "ShellFakes.h"
#include "Announcement.h"
#include "SettingsKeys.h"
#include "SmallFileSystem.h"
#include "StartupNotices.h"
#include "UserDefaults.h"
#include "UserPrompt.h"
#include "UserPromptsManager.h"
#include "VocabularyManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <memory>

using MicrophoneStatus = Permissions::MicrophoneStatus;

namespace {

// The texts of the notices on screen where there is no tray.
QStringList noticeLabelsShown()
{
    QStringList texts;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* label = qobject_cast<NoticeLabel*>(window); label && label->isVisible())
            texts << label->text();
    return texts;
}

// The copy a notice says it kept ("... was kept as PATH.").
QString keptCopy(const QString& notice) { return notice.section(QStringLiteral(" kept as "), 1).chopped(1); }

// Made before main, while the process has one thread.
const SmallFileSystem smallDisk(256 * 1024);

// A start with both long lists damaged, the tray's one balloon at a time (or no tray): the start-up
// problems told, the notices seen through `shown`.
struct StartWithDamagedLists {
    StartWithDamagedLists(UserDefaults& defaults, bool tray)
    {
        defaults.setString(UserPromptsManager::promptsKey, "[{broken");
        defaults.setData(VocabularyManager::wordsKey, "garbage");
        platform.fakeStatusItems().hostAvailable = tray;
        delegate = std::make_unique<AppDelegate>(platform, AppDelegate::Services{&windows, nullptr});
        shown = std::make_unique<QSignalSpy>(delegate.get(), &AppDelegate::noticeShown);
        delegate->applicationDidFinishLaunching();
        item = platform.fakeStatusItems().created.first();
        item->oneMessageAtATime = true;
        tellStartupProblems(*delegate, defaults, QString());
    }

    FakePlatform platform;
    FakeWindows windows;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<QSignalSpy> shown;
    FakeStatusItem* item = nullptr;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults;

private slots:
    void init()
    {
        Timings::setCurrent(Timings::fast());
        m_defaults.renew();
    }

    void decisionTable_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("microphone");
        QTest::addColumn<QVariant>("completed");
        QTest::addColumn<bool>("dashboard");

        const int authorised = int(MicrophoneStatus::Authorized);
        QTest::newRow("all set") << true << authorised << QVariant(true) << true;
        QTest::newRow("microphone undecided")
            << true << int(MicrophoneStatus::NotDetermined) << QVariant(true) << false;
        QTest::newRow("microphone denied") << true << int(MicrophoneStatus::Denied) << QVariant(true) << false;
        QTest::newRow("not trusted") << false << authorised << QVariant(true) << false;
        QTest::newRow("onboarding not done") << true << authorised << QVariant(false) << false;
        QTest::newRow("onboarding flag absent") << true << authorised << QVariant() << false;
    }

    void decisionTable()
    {
        QFETCH(bool, trusted);
        QFETCH(int, microphone);
        QFETCH(QVariant, completed);
        QFETCH(bool, dashboard);

        FakePlatform platform;
        platform.fakePermissions().trusted = trusted;
        platform.fakePermissions().microphone = MicrophoneStatus(microphone);
        if (completed.isValid())
            m_defaults->setBool("hasCompletedOnboarding", completed.toBool());
        FakeWindows windows;
        FakeShortcuts shortcuts;
        AppDelegate delegate(platform, {&windows, &shortcuts});
        QCOMPARE(shortcuts.registrations, 1); // the controller registers the handlers at once

        delegate.applicationDidFinishLaunching();
        QCOMPARE(delegate.menu().buildCount(), 1);
        QCOMPARE(m_defaults->boolValue("permissionGranted"), trusted);
        if (dashboard) {
            QCOMPARE(windows.created.value("dashboard"), 1);
            QCOMPARE(shortcuts.fnMonitors, 1);
            QCOMPARE(shortcuts.customApplied, 1);
            QCOMPARE(shortcuts.registrations, 2);
        } else {
            QCOMPARE(windows.created.value("onboarding"), 0); // not before its delay
            QTRY_COMPARE(windows.created.value("onboarding"), 1);
            QCOMPARE(windows.created.value("dashboard"), 0);
            QCOMPARE(shortcuts.fnMonitors, 0);
            QCOMPARE(shortcuts.customApplied, 0);
            // The three named shortcuts stay off while onboarding is open.
            QCOMPARE(shortcuts.enabledState.value("fix", true), false);
            QCOMPARE(shortcuts.enabledState.value("PopupFixer", true), false);
            QCOMPARE(shortcuts.enabledState.value("HoldToTranscribe", true), false);
        }
        // The menu is built at once and once more a moment later.
        QTRY_COMPARE(delegate.menu().buildCount(), 2);
        QCOMPARE(platform.fakeStatusItems().created.size(), 1);
    }

    void completingOnboardingInstallsShortcutsEachTime()
    {
        FakePlatform platform;
        FakeWindows windows;
        FakeShortcuts shortcuts;
        AppDelegate delegate(platform, {&windows, &shortcuts});
        delegate.applicationDidFinishLaunching();
        delegate.onboardingCompleted();
        delegate.onboardingCompleted();
        QCOMPARE(shortcuts.fnMonitors, 2);
        QCOMPARE(shortcuts.customApplied, 2);
        QCOMPARE(shortcuts.registrations, 3); // once at creation, once per posting
    }

    void closingOnboardingRestoresShortcuts()
    {
        FakePlatform platform;
        FakeWindows windows;
        FakeShortcuts shortcuts;
        AppDelegate delegate(platform, {&windows, &shortcuts});
        delegate.windows().showOnboarding();
        QVERIFY(delegate.windows().onboardingWindow());
        const int builds = delegate.menu().buildCount();
        delegate.windows().onboardingWindow()->close();
        QVERIFY(!delegate.windows().onboardingWindow());
        QCOMPARE(delegate.menu().buildCount(), builds + 1);
        QCOMPARE(shortcuts.enabledState.value("fix"), true);
        QCOMPARE(shortcuts.enabledState.value("PopupFixer"), true);
        QCOMPARE(shortcuts.enabledState.value("HoldToTranscribe"), true);
        QVERIFY(shortcuts.customApplied >= 1);
        // One name per call, in this order each way.
        QCOMPARE(shortcuts.enableCalls,
            QStringList({"disable fix", "disable PopupFixer", "disable HoldToTranscribe", "enable fix",
                "enable HoldToTranscribe", "enable PopupFixer"}));
    }

    void busyFlagIsResetAtLaunch()
    {
        m_defaults->setBool("fixxxxing", true);
        FakePlatform platform;
        FakeWindows windows;
        AppDelegate delegate(platform, {&windows, nullptr});
        QCOMPARE(m_defaults->boolValue("fixxxxing"), false);
    }

    // Without a tray host the window that opens holds the tray menu's own actions; a host that
    // comes later takes over, and one that goes brings the window back.
    void noTrayHostOpensTheMenuWindow()
    {
        m_defaults->setBool("hasCompletedOnboarding", false);
        FakePlatform platform;
        platform.fakeStatusItems().hostAvailable = false;
        FakeWindows windows;
        FakeShortcuts shortcuts;
        shortcuts.shortcuts = {{"fix", "⌥S"}};
        AppDelegate delegate(platform, {&windows, &shortcuts});
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.menu().fallbackWindow());
        QVERIFY(delegate.menu().fallbackWindow()->isVisible());

        auto offered = [&] {
            QStringList controls;
            for (QWidget* control : delegate.menu().fallbackWindow()->findChildren<QWidget*>()) {
                if (!control->isVisibleTo(delegate.menu().fallbackWindow()) || control->accessibleName().isEmpty())
                    continue;
                if (auto* button = qobject_cast<QToolButton*>(control))
                    QVERIFY2(delegate.menu().statusItem()->menu()->actions().contains(button->defaultAction()),
                        "a copy, not the menu's action");
                controls << control->accessibleName();
            }
            QStringList items;
            for (QAction* action : delegate.menu().statusItem()->menu()->actions()) {
                if (!action->isSeparator())
                    items << action->text();
            }
            QCOMPARE(controls, items);
        };
        offered();
        QTRY_COMPARE(delegate.menu().buildCount(), 2); // the window follows the rebuilt menu
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        offered();
        QCOMPARE(windows.created.value("dashboard"), 0);

        FakeStatusItem* item = platform.fakeStatusItems().created.first();
        item->setHostAvailable(true);
        QTRY_VERIFY(!delegate.menu().fallbackWindow());
        item->setHostAvailable(false);
        QVERIFY(delegate.menu().fallbackWindow() && delegate.menu().fallbackWindow()->isVisible());
        delegate.menu().fallbackWindow()->close(); // the user may close it: a rebuild does not reopen it
        QTRY_VERIFY(!delegate.menu().fallbackWindow());
        delegate.rebuildMenu();
        QVERIFY(!delegate.menu().fallbackWindow());
        delegate.handleArguments({}); // a second start does
        QVERIFY(delegate.menu().fallbackWindow());
    }

    // Both long lists damaged at the start: each is kept as a copy and told, and the second
    // notice waits for the first to go (the tray's one balloon, where no notification service
    // keeps messages, or the label without a tray), so the user sees both.
    void damagedListsAtStartAreBothSeen_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("the tray's balloon") << true;
        QTest::newRow("no tray") << false;
    }
    void damagedListsAtStartAreBothSeen()
    {
        QFETCH(bool, tray);
        StartWithDamagedLists start(*m_defaults, tray);
        QSignalSpy& shown = *start.shown;
        FakeStatusItem* item = start.item;

        QCOMPARE(shown.count(), 1);
        const QString prompts = shown.at(0).at(0).toString();
        QVERIFY2(prompts.startsWith("Quillo could not read your saved prompts"), qPrintable(prompts));
        if (tray) {
            QCOMPARE(item->messages, QStringList{prompts});
            item->closeMessage(); // its time is up
        } else {
            QCOMPARE(noticeLabelsShown(), QStringList{prompts});
        }
        QTRY_COMPARE(shown.count(), 2);
        const QString vocabulary = shown.at(1).at(0).toString();
        QVERIFY2(vocabulary.startsWith("Quillo could not read your vocabulary"), qPrintable(vocabulary));
        if (tray) {
            QCOMPARE(item->messages, (QStringList{prompts, vocabulary}));
            QCOMPARE(item->messagesReplaced, 0);
        } else {
            QCOMPARE(noticeLabelsShown(), QStringList{vocabulary});
            QTRY_VERIFY(noticeLabelsShown().isEmpty());
        }
        QVERIFY(m_defaults->sync()); // the copies are written with the settings
        QVERIFY2(QFile::exists(keptCopy(prompts)), qPrintable(prompts));
        QVERIFY2(QFile::exists(keptCopy(vocabulary)), qPrintable(vocabulary));
    }

    // What the last quit kept, found unusable at the start, is told once with where it went.
    void unusableUnsavedFileIsTold()
    {
        const QString path = m_defaults.freshPath();
        const QString unsaved = path + ".unsaved";
        QVERIFY(QDir().mkpath(unsaved)); // a folder where the file belongs
        UserDefaults defaults(path);
        FakePlatform platform;
        FakeWindows windows;
        AppDelegate delegate(platform, {&windows, nullptr});
        QSignalSpy shown(&delegate, &AppDelegate::noticeShown);
        delegate.applicationDidFinishLaunching();
        tellStartupProblems(delegate, defaults, QString());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(),
            "Quillo could not use the settings it kept when it last quit (" + unsaved
                + "), so some changes made before that quit are lost. The file was kept as " + unsaved
                + ".unreadable.");
    }

    // With the product's times, each start-up notice stays as long as a slow reader needs for its
    // text (a three-line path in it) and never less than a desktop notification's usual time; the
    // next follows only when the user closed the one before.
    void startupNoticesStayLongEnoughToRead_data() { damagedListsAtStartAreBothSeen_data(); }
    void startupNoticesStayLongEnoughToRead()
    {
        QFETCH(bool, tray);
        Timings::setCurrent(Timings());
        StartWithDamagedLists start(*m_defaults, tray);
        QSignalSpy& shown = *start.shown;
        FakeStatusItem* item = start.item;

        for (int notice = 0; notice < 2; ++notice) {
            QTRY_COMPARE(shown.count(), notice + 1);
            const QString message = shown.at(notice).at(0).toString();
            const int shownMs = shown.at(notice).at(1).toInt();
            constexpr int slowReaderCharactersPerSecond = 15;
            constexpr int shortestDesktopNotificationMs = 5000;
            QVERIFY2(shownMs >= shortestDesktopNotificationMs
                    && shownMs >= message.size() * 1000 / slowReaderCharactersPerSecond,
                qPrintable(QStringLiteral("%1 ms for %2 characters").arg(shownMs).arg(message.size())));
            if (tray) {
                QCOMPARE(item->messageTimes.value(notice), shownMs);
                item->closeMessage(); // the user closed it
            } else {
                const QStringList labels = noticeLabelsShown();
                QCOMPARE(labels, QStringList{message});
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (qobject_cast<NoticeLabel*>(window))
                        window->close(); // the user closed it
            }
        }
        QCOMPARE(shown.count(), 2);
        QVERIFY(shown.at(0).at(0).toString().startsWith("Quillo could not read your saved prompts"));
        QVERIFY(shown.at(1).at(0).toString().startsWith("Quillo could not read your vocabulary"));
    }

    // A save that a full disk refuses is told once, naming the file that could not be written: the
    // prompt list's own, not the settings file.
    void failedListWriteIsToldByItsFile()
    {
        if (smallDisk.path().isEmpty())
            QSKIP(qPrintable("no small file system to fill: " + smallDisk.whyNot()));
        smallDisk.clear();
        const auto cleared = qScopeGuard([] { smallDisk.clear(); });
        UserDefaults defaults(smallDisk.path() + "/Quillo.conf");
        defaults.setBool(SettingsKeys::hasCompletedOnboarding, true);
        QVERIFY(defaults.sync());
        FakePlatform platform;
        FakeWindows windows;
        FakeShortcuts shortcuts;
        AppDelegate delegate(platform, {&windows, &shortcuts});
        delegate.applicationDidFinishLaunching();
        delegate.tellUnwritableStores(defaults);

        QVERIFY(smallDisk.fill());
        UserPromptsManager prompts(defaults);
        QSignalSpy failed(&prompts, &UserPromptsManager::saveFailed);
        prompts.setUserPrompts({UserPrompt("Mine", "Say it plainly.", "flag")});
        prompts.savePrompts();
        QTRY_COMPARE(failed.count(), 1);
        prompts.savePrompts();
        QTRY_COMPARE(failed.count(), 2);
        const QStringList told = platform.fakeStatusItems().created.first()->messages.filter("cannot write");
        QCOMPARE(told,
            QStringList{"Quillo cannot write your prompt list ("
                + defaults.saving().ownFilePath(SettingsKeys::userPrompts)
                + "), so changes you make to it will not be kept."});
    }

    // A settings write that only another program's lock holds back is "not saved yet" (it is tried
    // again), never "will not be kept"; once written, a notice still waiting is taken back and one
    // already seen is followed by the news.
    void settingsHeldByALockAreNotSavedYet_data()
    {
        QTest::addColumn<bool>("busy"); // another notice is on screen: the lock's waits behind it
        QTest::newRow("notice seen before the write") << false;
        QTest::newRow("notice still waiting at the write") << true;
    }
    void settingsHeldByALockAreNotSavedYet()
    {
        QFETCH(bool, busy);
        Timings timings = Timings::fast();
        timings.noticeMs = 600000; // a notice stays until the test closes it
        Timings::setCurrent(timings);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("Quillo.conf"));
        HeldLock holder(IniFile::lockPath(defaults.filePath()));
        QVERIFY(holder.held());
        FakePlatform platform;
        FakeWindows windows;
        FakeShortcuts shortcuts;
        AppDelegate delegate(platform, {&windows, &shortcuts});
        delegate.applicationDidFinishLaunching();
        delegate.tellUnwritableStores(defaults);
        FakeStatusItem* tray = platform.fakeStatusItems().created.first();
        tray->oneMessageAtATime = true;
        if (busy)
            delegate.showNotice("Busy");

        QSignalSpy failed(&defaults.saving(), &UserDefaultsSaving::writeFailed);
        defaults.setBool(SettingsKeys::hasCompletedOnboarding, true);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        const QString notSavedYet = "Quillo cannot write its settings file (" + defaults.filePath()
            + ") while another program holds its lock, so changes you make are not saved yet. Quillo keeps trying.";
        QSignalSpy written(&defaults.saving(), &UserDefaultsSaving::writtenAgain);
        holder.release();
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 10000);
        tray->closeMessage();
        tray->closeMessage();
        const QString savedNow = "Quillo has now written its settings file (" + defaults.filePath()
            + "): your changes are saved.";
        QCOMPARE(tray->messages, busy ? QStringList{"Busy"} : (QStringList{notSavedYet, savedNow}));
    }

    void secondStartArguments()
    {
        FakePlatform platform;
        FakeWindows windows;
        AppDelegate delegate(platform, {&windows, nullptr});
        QSignalSpy links(&delegate, &AppDelegate::linkReceived);
        delegate.handleArguments({"--garbage", QString(5000, QChar(0x2603)), "::not a url::"});
        QCOMPARE(links.count(), 0);
        QCOMPARE(windows.created.value("dashboard"), 1);
        delegate.handleArguments({"quillo://auth?access_token=a&refresh_token=b"});
        QCOMPARE(links.count(), 1);
    }

    void windowsAreMadeOnceAndForgottenOnClose()
    {
        FakePlatform platform;
        FakeWindows windows;
        AppDelegate delegate(platform, {&windows, nullptr});
        delegate.windows().showPromptEditor();
        delegate.windows().showPromptEditor();
        QCOMPARE(windows.created.value("promptEditor"), 1);
        delegate.windows().promptEditorWindow()->close();
        QVERIFY(!delegate.windows().promptEditorWindow());
        delegate.windows().showPromptEditor();
        QCOMPARE(windows.created.value("promptEditor"), 2);

        // The dashboard is replaced, not brought forward.
        delegate.windows().showDashboard();
        delegate.windows().showDashboard();
        QCOMPARE(windows.created.value("dashboard"), 2);

        const int builds = delegate.menu().buildCount();
        delegate.windows().showSettings();
        delegate.windows().settingsWindow()->close();
        QVERIFY(!delegate.windows().settingsWindow());
        QTRY_COMPARE(delegate.menu().buildCount(), builds + 1);
    }

    // Qt closes the open windows before aboutToQuit: quitting from the menu must not run the close
    // router's set-up work (for onboarding: menu rebuild, shortcuts back on) on the way out.
    void quitDoesNotRouteTheWindowsItCloses()
    {
        FakePlatform platform;
        FakeWindows windows;
        FakeShortcuts shortcuts;
        AppDelegate delegate(platform, {&windows, &shortcuts});
        delegate.rebuildMenu();
        delegate.windows().showOnboarding();
        QPointer<QWidget> onboarding = delegate.windows().onboardingWindow();
        QVERIFY(onboarding->isVisible());
        const int builds = delegate.menu().buildCount();
        QAction* quit = delegate.menu().statusItem()->menu()->actions().last();
        QCOMPARE(quit->text(), QString("Quit"));
        quit->trigger();
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // a quit that never comes
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!onboarding || !onboarding->isVisible());
        QCOMPARE(delegate.menu().buildCount(), builds);
        QCOMPARE(shortcuts.enabledState.value("fix", true), false);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
