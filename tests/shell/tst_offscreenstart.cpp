#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
        QVERIFY(QDir(home.path()).mkpath("run"));
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
        const QString closed = "http://127.0.0.1:9"; // nothing listens: every request fails at once
        for (const char* name : {"QUILLO_BACKEND_URL", "QUILLO_AUTH_URL", "QUILLO_ANALYTICS_HOST", "QUILLO_UPDATE_FEED_URL"})
            env.insert(name, closed);
        env.remove("QT_LOGGING_RULES");

        QProcess quillo;
        quillo.setProcessEnvironment(env);
        quillo.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&quillo, &QProcess::readyRead, this, [&] { log += quillo.readAll(); });
        quillo.start(QUILLO_APP, {});
        QVERIFY2(quillo.waitForStarted(10000), qPrintable(quillo.errorString()));

        const QByteArray limitation = "Global shortcuts and text services are off: no X11 display";
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Quillo ready in"), log.constData(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Notice shown"), log.constData(), 10000);
        // Its windows work: with no tray the dashboard opens at once, onboarding (a new user) a moment later.
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Showing dashboardWindow"), log.constData(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains("Showing onboardingWindow"), log.constData(), 10000);
        QVERIFY2(quillo.state() == QProcess::Running, log.constData());

        quillo.terminate(); // SIGTERM
        QVERIFY2(quillo.waitForFinished(10000), log.constData());
        log += quillo.readAll();
        QCOMPARE(quillo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quillo.exitCode(), 0);
        QVERIFY2(log.contains("Quillo quit"), log.constData());
        QCOMPARE(log.count(limitation), 1);
        QCOMPARE(log.count("Notice shown"), 1); // one notice, not one per shortcut
    }
};

QTEST_GUILESS_MAIN(TestOffscreenStart)
#include "tst_offscreenstart.moc"
