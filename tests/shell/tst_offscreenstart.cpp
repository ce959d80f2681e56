#include "NormalUser.h"
#include "OffscreenApp.h"
#include "TestFiles.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// The real executable in a session without an X11 display (the offscreen Qt platform, a fresh
// home, no session bus, every backend address closed): it starts, says once why global shortcuts
// and text services are off, runs its start-up, and quits cleanly on SIGTERM.
class TestOffscreenStart : public QObject {
    Q_OBJECT

private slots:
    void startsSaysWhyAndQuitsOnSigterm()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        AppRun quillo(offscreenSession(home.path()));
        QVERIFY2(quillo.process.waitForStarted(10000), qPrintable(quillo.process.errorString()));
        const QByteArray& log = quillo.log;

        const QByteArray limitation = "Global shortcuts and text services are off: no X11 display";
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Quillo ready in"), log.constData(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Notice shown"), log.constData(), 10000);
        // Its windows work: with no tray the window of the menu's actions opens at once, onboarding
        // (a new user) a moment later.
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Showing trayFallbackWindow"), log.constData(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Showing onboardingWindow"), log.constData(), 10000);
        QVERIFY2(quillo.process.state() == QProcess::Running, log.constData());

        QVERIFY2(quillo.quit(), log.constData()); // SIGTERM
        QVERIFY2(log.contains("Quillo quit"), log.constData());
        QCOMPARE(log.count(limitation), 1);
        QCOMPARE(log.count("Notice shown"), 1); // one notice, not one per shortcut
    }

    // Qt reads the settings file only when a value is first asked for: a damaged one must still be
    // found at start, kept, logged and told to the user once; the next start finds a sound file.
    void damagedSettingsFileIsKeptAndToldOnce()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString settings = home.filePath(".config/Quillo/Quillo.conf");
        QRandomGenerator random(11);
        QByteArray garbage;
        while (garbage.size() < 64 * 1024)
            garbage += QByteArray::number(random.generate64(), 36).toBase64() + '\n';
        QVERIFY(writeFile(settings, garbage));

        for (const int notices : {2, 1}) { // the limitation, and the settings only the first time
            AppRun quillo(offscreenSession(home.path()));
            const QByteArray& log = quillo.log;
            QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Quillo ready in"), log.constData(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(log.count("Notice shown"), notices, 10000);
            QVERIFY2(quillo.quit(), log.constData());
            QCOMPARE(log.count("could not be read"), notices - 1);
            QCOMPARE(log.count("Notice shown"), notices);
        }
        QCOMPARE(readFile(settings + ".unreadable"), garbage);
        QVERIFY(!QFile::exists(settings + ".unreadable-2"));
    }

    // Started as a normal user whose settings file is read-only: told once that changes are not
    // kept, and the file stays what its owner made it (the same file, byte for byte, read-only)
    // through the start-up's own writes and quitting.
    void readOnlySettingsFileIsKeptAndToldOnce()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QProcessEnvironment session = offscreenSession(home.path());
        const QString settings = home.filePath(".config/Quillo/Quillo.conf");
        const QByteArray stored = "[General]\nhasCompletedOnboarding=true\n";
        QVERIFY(writeFile(settings, stored));
        const QByteArray native = QFile::encodeName(settings);
        QVERIFY(::chmod(native.constData(), 0444) == 0);
        QVERIFY(giveToNormalUser(home.path()));
        struct stat before {};
        QVERIFY(::stat(native.constData(), &before) == 0);
        QStringList launcher;
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable("setpriv");
            QVERIFY2(!setpriv.isEmpty(), "setpriv (util-linux) starts the application as a normal user");
            launcher = QStringList{setpriv, "--reuid=" + QString::number(normalUserId()),
                "--regid=" + QString::number(normalGroupId()), "--clear-groups"};
        }

        AppRun quillo(session, {}, launcher);
        const QByteArray& log = quillo.log;
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Quillo ready in"), log.constData(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(log.count("Notice shown"), 2, 10000); // the limitation, the settings
        QVERIFY2(quillo.quit(), log.constData());
        QVERIFY2(log.count("cannot be written; changes will not be kept") == 1, log.constData());
        QCOMPARE(log.count("Notice shown"), 2);
        QVERIFY2(log.count("Settings could not be written") <= 1, log.constData()); // no retries of its own
        struct stat after {};
        QVERIFY(::stat(native.constData(), &after) == 0);
        QCOMPARE(readFile(settings), stored);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // A damaged long list is told at start as the settings are, once, and kept in a file of its
    // own before anything can replace it.
    void damagedListIsKeptAndToldAtStart_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QByteArray>("told");
        QTest::addColumn<bool>("keptRaw"); // the stored text as it was, not the list text inside it
        QTest::newRow("prompts") << "userPrompts" << QByteArray("Kept the unreadable stored prompts") << false;
        QTest::newRow("vocabulary") << "vocabularyWords" << QByteArray("Kept the unreadable stored vocabulary") << true;
    }
    void damagedListIsKeptAndToldAtStart()
    {
        QFETCH(QString, list);
        QFETCH(QByteArray, told);
        QFETCH(bool, keptRaw);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.filePath(".config/Quillo/");
        const auto asStored = [](QByteArray text) {
            return '"' + text.replace('\\', "\\\\").replace('"', "\\\"") + '"';
        };
        const QByteArray stored = asStored("[{\"id\": \"1\", \"word\": cut sh");
        QVERIFY(writeFile(folder + "Quillo." + list + ".json", stored));

        for (const int notices : {2, 1}) { // the limitation, and the damage only the first time
            AppRun quillo(offscreenSession(home.path()));
            const QByteArray& log = quillo.log;
            QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Quillo ready in"), log.constData(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(log.count("Notice shown"), notices, 10000);
            QVERIFY2(quillo.quit(), log.constData());
            QCOMPARE(log.count(told), notices - 1);
        }
        const QByteArray kept = readFile(folder + "Quillo." + list + "Backup.json");
        QCOMPARE(kept, keptRaw ? asStored(stored) : stored);
        QVERIFY(!QFile::exists(folder + "Quillo." + list + "Backup-2.json"));
    }
};

QTEST_GUILESS_MAIN(TestOffscreenStart)
#include "tst_offscreenstart.moc"
