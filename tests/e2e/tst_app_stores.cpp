// The settings as the built application meets them on the private desktop: a read-only settings
// folder is told once at the start and a prompt saved there says "Not saved", never "Saved!"; a
// profile an older version wrote, 20 000 prompts inside its settings file, still loads, the list
// moves to a file of its own, and a dictation's counters then leave it alone; a start while the
// last Quillo quits shows that it waits, and closing that window cancels it. Run inside
// tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"
#include "HeldLock.h"
#include "IniFile.h"
#include "SettingsKeys.h"
#include "TestFiles.h"
#include "UserDefaults.h"
#include "UserPrompt.h"
#include "XProperties.h"

#include <QSettings>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestAppStores : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    std::unique_ptr<AtspiProbe> m_probe;

    bool showing(qint64 pid, const QString& name) { return m_probe->shows(pid, name); }

    // The prompt editor's "Not saved" naming the prompt list's file (among those that failed).
    bool showingNotSaved(qint64 pid, const QString& listFile)
    {
        const QList<BusNode> nodes = m_probe->showingNodes(pid);
        return std::any_of(nodes.begin(), nodes.end(), [&](const BusNode& node) {
            return node.name.startsWith("Not saved: Quillo cannot write ")
                && node.name.contains("your prompt list (" + listFile + ")");
        });
    }

    // A new prompt typed in the editor opened from the tray, not saved yet.
    void startNewPrompt(QuilloUnderTest& app)
    {
        QVERIFY(openPromptEditorFromTray(app));
        const qsizetype mark = app.mark();
        QVERIFY(keys({"ctrl+n"}));
        // The new prompt's title field takes the keyboard on the editor's next turn.
        QVERIFY2(app.waitForLog("Added a prompt in the editor", mark), qPrintable(app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(textFieldFocused(*m_platform->accessibility, app.pid()), 5000);
        QVERIFY(xdotool({"type", "--delay", "20", "Kept nowhere"}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        m_platform = std::make_unique<TextPlatform>();
        QVERIFY2(m_platform->windows->isAvailable(), qPrintable(m_platform->windows->errorString()));
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before any start
        m_probe = std::make_unique<AtspiProbe>();
    }

    void readOnlySettingsAreToldAndNothingSaysSaved()
    {
        QTemporaryDir home;
        const QString folder = home.filePath("config/Quillo");
        const QString file = folder + "/Quillo.conf";
        {
            UserDefaults defaults(file);
            defaults.setBool(SettingsKeys::hasCompletedOnboarding, true);
            QVERIFY(defaults.sync());
        }
        const QByteArray before = readFile(file);
        QuilloUnderTest app;
        if (::geteuid() == 0) {
            // Root writes through file modes: the folder is mounted read-only, in a mount namespace
            // of the application's own.
            app.setLauncher({"unshare", "--mount", "sh", "-c",
                "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", folder});
        } else {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        QVERIFY2(app.start(home.path(), m_standin), qPrintable(app.tail()));
        m_probe->watch(app.pid());
        QVERIFY(app.logged("cannot be written; changes will not be kept", 0));
        const QString notice = QStringLiteral(
            "Quillo cannot write its settings file (%1), so changes you make will not be kept.")
                                   .arg(file);
        QVERIFY2(app.waitForLog(noticeLogLine(notice), 0), qPrintable(app.tail()));

        startNewPrompt(app);
        if (QTest::currentTestFailed())
            return;
        const qsizetype mark = app.mark();
        QVERIFY(keys({"ctrl+s"}));
        QVERIFY2(app.waitForLog("The prompt list from the editor could not be saved", mark), qPrintable(app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(showingNotSaved(app.pid(), folder + "/Quillo.userPrompts.json"), 5000);
        screenshot("prompt-editor-not-saved");
        QVERIFY(!app.logged("Saved the prompt list from the editor", 0));
        QCOMPARE(app.logSince(0).count(noticeLogLine(notice)), 1); // said once
        app.stop();
        QCOMPARE(readFile(file), before);
    }

    // The settings folder on a small file system that fills up while the prompt editor is open
    // (30 prompts stored): Save says "Not saved", never "Saved!", and the stored list stays whole.
    void fullDiskKeepsThePromptListAndNothingSaysSaved()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system for the application needs root (CI runs as root)");
        QTemporaryDir home;
        const QString folder = home.filePath("config/Quillo");
        QList<UserPrompt> thirty;
        for (int i = 0; i < 30; ++i)
            thirty << UserPrompt(QStringLiteral("Prompt %1").arg(i),
                QStringLiteral("Rewrite the text as instruction %1 asks. ").arg(i).repeated(3), "flag");
        {
            UserDefaults defaults(folder + "/Quillo.conf");
            defaults.setBool(SettingsKeys::hasCompletedOnboarding, true);
            defaults.setString(SettingsKeys::userPrompts, QString::fromUtf8(UserPrompt::encodeList(thirty)));
            QVERIFY(defaults.sync());
        }
        const QByteArray listBefore = readFile(folder + "/Quillo.userPrompts.json");
        QVERIFY(listBefore.size() > 4000);
        QuilloUnderTest app;
        // A tmpfs over the settings folder, in a mount namespace of the application's own, holding
        // what the folder held.
        app.setLauncher({"unshare", "--mount", "sh", "-c",
            "kept=$(mktemp -d) && cp -a \"$0\"/. \"$kept\" && mount -t tmpfs -o size=256k tmpfs \"$0\" && "
            "cp -a \"$kept\"/. \"$0\" && rm -rf \"$kept\" && exec \"$@\"",
            folder});
        QVERIFY2(app.start(home.path(), m_standin), qPrintable(app.tail()));
        m_probe->watch(app.pid());
        // The folder as the application sees it.
        const QString seen = QStringLiteral("/proc/%1/root%2").arg(app.pid()).arg(folder);
        QCOMPARE(readFile(seen + "/Quillo.userPrompts.json"), listBefore);

        startNewPrompt(app);
        if (QTest::currentTestFailed())
            return;
        {
            QFile filler(seen + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
        const qsizetype mark = app.mark();
        QVERIFY(keys({"ctrl+s"}));
        QVERIFY2(app.waitForLog("The prompt list from the editor could not be saved", mark), qPrintable(app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(
            showing(app.pid(),
                "Not saved: Quillo cannot write your prompt list (" + folder + "/Quillo.userPrompts.json)."),
            5000);
        screenshot("prompt-editor-full-disk");
        QVERIFY(!app.logged("Saved the prompt list from the editor", 0));
        // The notice names the list's own file, not the settings file (the log gives its length only).
        const QString notice = QStringLiteral(
            "Quillo cannot write your prompt list (%1), so changes you make to it will not be kept.")
                                   .arg(folder + "/Quillo.userPrompts.json");
        QVERIFY2(app.waitForLog(noticeLogLine(notice), mark), qPrintable(app.tail()));
        const QByteArray listAfter = readFile(seen + "/Quillo.userPrompts.json");
        qInfo("Stored prompt list: %lld bytes before the save, %lld after", qint64(listBefore.size()),
            qint64(listAfter.size()));
        QCOMPARE(listAfter, listBefore);
        QCOMPARE(UserPrompt::decodeList(UserDefaults::decode(QString::fromUtf8(listAfter)).toString().toUtf8())->size(),
            30);
        app.stop();
    }

    void olderProfileWithManyPromptsLoadsAndDictationLeavesTheListAlone()
    {
        QTemporaryDir home;
        const QString folder = home.filePath("config/Quillo");
        const QString file = folder + "/Quillo.conf";
        const QString listFile = folder + "/Quillo.userPrompts.json";
        QList<UserPrompt> prompts = UserPrompt::defaultPrompts();
        const qsizetype builtIns = prompts.size();
        while (prompts.size() < 20000) {
            const UserPrompt& model = prompts.at(prompts.size() % builtIns);
            prompts << UserPrompt(QStringLiteral("%1 %2").arg(model.title).arg(prompts.size()), model.description,
                model.symbolName);
        }
        {
            // As an older version wrote it: the list inside the settings file.
            QVERIFY(QDir().mkpath(folder));
            QSettings old(file, QSettings::IniFormat);
            old.setValue(SettingsKeys::hasCompletedOnboarding, "true");
            old.setValue(SettingsKeys::isFnKeyEnabled, "true");
            old.setValue(SettingsKeys::userPrompts,
                UserDefaults::encode(QString::fromUtf8(UserPrompt::encodeList(prompts))));
        }
        QVERIFY(QFileInfo(file).size() > 4'000'000);

        QuilloUnderTest app;
        QVERIFY2(app.start(home.path(), m_standin), qPrintable(app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() < 64 * 1024, 10000);
        QVERIFY(QFileInfo(listFile).size() > 4'000'000);
        const ino_t listWritten = inodeOf(listFile);
        const QDateTime listTime = QFileInfo(listFile).lastModified();

        TargetEditor editor("Editor under test", QString());
        QVERIFY(editor.window());
        const QString start = QStringLiteral("Dictated: ");
        QVERIFY(editor.command("settext " + start.toUtf8().toBase64()) == "OK");
        QVERIFY(editor.command("select " + QByteArray::number(start.size()) + ' ' + QByteArray::number(start.size()))
            == "OK");
        QVERIFY(activate(editor.window()));
        QVERIFY(m_standin.control("audio", {{"transcript", "Still quick."}}));
        QVERIFY(xdotool({"keydown", "Control_R"}));
        const auto framesHeard = [&] {
            const QJsonArray connections = m_standin.state("audio").value("connections").toArray();
            return connections.isEmpty() ? 0 : connections.last().toObject().value("frames").toArray().size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(framesHeard() >= 10, 10000);
        QVERIFY(xdotool({"keyup", "Control_R"}));
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), start + "Still quick.", 15000);

        // The counters reach the settings file; the list's file is neither rewritten nor touched.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(file).contains(SettingsKeys::transcriptionCount.toUtf8()), 10000);
        QVERIFY(QFileInfo(file).size() < 64 * 1024);
        QCOMPARE(inodeOf(listFile), listWritten);
        QCOMPARE(QFileInfo(listFile).lastModified(), listTime);
        app.stop();

        // What was moved reads back as it was written (a copy: this process read the file before).
        QVERIFY(QFile::copy(file, folder + "/Reread.conf"));
        QVERIFY(QFile::copy(listFile, folder + "/Reread.userPrompts.json"));
        UserDefaults reread(folder + "/Reread.conf");
        const std::optional<QList<UserPrompt>> moved = UserPrompt::decodeList(
            reread.stringValue(SettingsKeys::userPrompts).value_or(QString()).toUtf8());
        QVERIFY(moved);
        QVERIFY(*moved == prompts);
        QCOMPARE(reread.intValue(SettingsKeys::transcriptionCount), 1);
    }

    // A start while the last Quillo quits, its last settings write waiting for a lock another
    // program holds: the start shows at once, on the screen and to a screen reader, that it waits
    // for the last Quillo to close, in a small window without a title bar (nothing to maximise).
    // The window goes when that one has closed, and the start goes on as the Quillo; or the user
    // presses its "Cancel" or closes it, and the start ends at once, saying so, while the last
    // Quillo goes on quitting. A new user's profile: nothing but the held lock.
    void startWhileTheLastQuilloQuitsShowsThatItWaits_data()
    {
        QTest::addColumn<QStringList>("userKeys"); // empty: the user waits
        QTest::newRow("waited out") << QStringList();
        QTest::newRow("cancelled") << QStringList{"space"};
        QTest::newRow("closed") << QStringList{"alt+F4"};
    }
    void startWhileTheLastQuilloQuitsShowsThatItWaits()
    {
        QFETCH(QStringList, userKeys);
        const bool closedByTheUser = !userKeys.isEmpty();
        QTemporaryDir home;
        const QString settings = settingsFileOf(home.path());
        QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
        HeldLock holder(IniFile::lockPath(settings));
        QVERIFY(holder.held());
        QProcessEnvironment timings;
        // The first start's settings write waits for the lock, and at the quit, within the quit's
        // bound, for as long as the test holds it.
        timings.insert("QUILLO_TIMINGS", "settingsLockWaitMs=600000,settingsQuitLockWaitMs=60000");
        QuilloUnderTest first;
        QVERIFY2(first.start(home.path(), m_standin, timings), qPrintable(first.tail()));
        QVERIFY(::kill(pid_t(first.pid()), SIGTERM) == 0);
        QVERIFY2(first.waitForLog("a start meanwhile waits", 0), qPrintable(first.tail()));

        QuilloUnderTest second;
        QVERIFY(second.begin(home.path(), m_standin, timings));
        m_probe->watch(second.pid());
        const std::optional<ShownWindow> waiting = second.waitForNewWindow({}, [](const QRect&) { return true; });
        QVERIFY2(waiting, qPrintable(second.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(showing(second.pid(), "Waiting for the last Quillo to close…"), 10000);
        screenshot("waiting-for-the-last-quillo");
        QVERIFY2(first.isRunning(), qPrintable(first.tail(30))); // still quitting: the lock is held
        QVERIFY2(second.logged("is quitting; waiting", 0), qPrintable(second.tail()));
        QVERIFY(!second.logged("Quillo ready", 0));
        // The window manager gives it no title bar, and so no button to maximise it with; it may
        // close it.
        QList<quint32> frame;
        QTRY_VERIFY_WITH_TIMEOUT(
            (frame = cardinals(xServer(), xcb_window_t(waiting->id), "_NET_FRAME_EXTENTS")).size() == 4, 5000);
        QCOMPARE(frame, (QList<quint32>{0, 0, 0, 0}));
        const QByteArrayList offered = atomNames(xServer(), xcb_window_t(waiting->id), "_NET_WM_ALLOWED_ACTIONS");
        QVERIFY2(offered.contains("_NET_WM_ACTION_CLOSE") && !offered.contains("_NET_WM_ACTION_MAXIMIZE_HORZ"),
            offered.join(' ').constData());
        QTRY_VERIFY_WITH_TIMEOUT(showing(second.pid(), "Cancel"), 5000);

        if (closedByTheUser) {
            QVERIFY(activate(waiting->id));
            QVERIFY(keys(userKeys)); // Space presses "Cancel", which has the keyboard
            QVERIFY2(second.waitUntilGone(waiting->id), qPrintable(second.tail()));
            QTRY_VERIFY_WITH_TIMEOUT(!second.isRunning(), 10000);
            QCOMPARE(second.exitCode(), 0);
            QVERIFY2(second.logged("Start cancelled while waiting for the last Quillo to close", 0),
                qPrintable(second.tail()));
            QVERIFY(!second.logged("Quillo ready", 0));
            QVERIFY2(first.isRunning(), qPrintable(first.tail(30))); // the last Quillo's quit goes on
        }
        holder.release();
        QTRY_VERIFY_WITH_TIMEOUT(!first.isRunning(), 20000);
        QCOMPARE(first.exitCode(), 0);
        if (closedByTheUser)
            return;
        QVERIFY2(second.waitUntilGone(waiting->id), qPrintable(second.tail()));
        QVERIFY2(second.waitForLog("Quillo ready in", 0, 30000), qPrintable(second.tail()));
        second.stop();
    }
};

QTEST_MAIN(TestAppStores)
#include "tst_app_stores.moc"
