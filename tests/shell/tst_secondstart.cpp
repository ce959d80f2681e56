#include "OffscreenApp.h"
#include "HeldLock.h"
#include "IniFile.h"
#include "UnsavedSettings.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The real executable started a second time beside a running one: the second hands its link over
// and leaves, waits for a first one that is busy for a few seconds, or gives up with a message
// on stderr; it never becomes a second Quillo, not even where no display can be opened.
class TestSecondStart : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<AppRun> m_first;

    int linksTaken() const { return int(m_first->log.count("Received a quillo: link")); }

    void setBusy(bool busy) { ::kill(pid_t(m_first->process.processId()), busy ? SIGSTOP : SIGCONT); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_first = std::make_unique<AppRun>(offscreenSession(m_home.path()));
        QTRY_VERIFY2_WITH_TIMEOUT(m_first->log.contains("Quillo ready in"), m_first->log.constData(), 30000);
    }

    void cleanupTestCase()
    {
        setBusy(false);
        QVERIFY2(m_first->quit(), m_first->log.constData());
    }

    void secondStartHandsItsLinkOver_data()
    {
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("busyMs"); // the first one is stopped (SIGSTOP) this long
        QTest::newRow("first one idle") << true << 0;
        QTest::newRow("no display for the second start") << false << 0;
        QTest::newRow("first one busy for 3 s") << true << 3000;
    }

    void secondStartHandsItsLinkOver()
    {
        QFETCH(bool, display);
        QFETCH(int, busyMs);
        QProcessEnvironment env = offscreenSession(m_home.path());
        if (!display) {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(name);
        }
        const int taken = linksTaken();
        if (busyMs)
            setBusy(true);
        AppRun second(env, {"quillo://auth?state=second-start"});
        if (busyMs) {
            QTest::qWait(busyMs);
            QVERIFY2(!second.finished(), second.log.constData()); // still waiting for the first one
            setBusy(false);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(second.finished(), second.log.constData(), 10000);
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.process.exitCode() == 0, second.log.constData());
        QVERIFY2(!second.log.contains("Quillo ready"), second.log.constData());
        QTRY_COMPARE(linksTaken(), taken + 1);
    }

    void secondStartGivesUpOnAFirstOneThatStaysBusy()
    {
        QProcessEnvironment env = offscreenSession(m_home.path());
        env.insert("QUILLO_TIMINGS", "singleInstanceTimeoutMs=1000");
        const int taken = linksTaken();
        setBusy(true);
        AppRun second(env, {"quillo://auth?state=given-up"});
        const bool finished = second.process.waitForFinished(8000);
        second.log += second.process.readAll();
        setBusy(false);
        QVERIFY2(finished, second.log.constData());
        QVERIFY2(second.process.exitCode() != 0, second.log.constData());
        QVERIFY2(second.log.contains("did not answer"), second.log.constData());
        QVERIFY2(!second.log.contains("Quillo ready"), second.log.constData());
        // The first one carries on as the only Quillo, and is not handed what the second gave up on.
        QTest::qWait(500);
        QCOMPARE(linksTaken(), taken);
        AppRun third(offscreenSession(m_home.path()), {"quillo://auth?state=third"});
        QTRY_VERIFY_WITH_TIMEOUT(third.finished(), 10000);
        QCOMPARE(third.process.exitCode(), 0);
        QTRY_COMPARE(linksTaken(), taken + 1);
    }

    // Quitting while another program holds the settings file's lock: the quit waits for it once,
    // within its bound, keeps what it could not write for the next start, and a start meanwhile
    // waits for it to end and then starts (and writes what was kept once the lock is free).
    void startDuringAQuitHeldByTheSettingsLock()
    {
        QTemporaryDir home;
        QProcessEnvironment env = offscreenSession(home.path());
        // The quit's wait for the lock is the window the second start must reach its check in: wide
        // enough for a process start on a loaded machine.
        env.insert("QUILLO_TIMINGS", "settingsLockWaitMs=500,settingsRetryMs=200,settingsQuitLockWaitMs=4000");
        const QString settings = home.path() + "/.config/Quillo/Quillo.conf";
        QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
        HeldLock holder(IniFile::lockPath(settings));
        QVERIFY(holder.held());
        AppRun first(env);
        QTRY_VERIFY2_WITH_TIMEOUT(first.log.contains("Quillo ready in"), first.log.constData(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(first.log.contains("trying again"), first.log.constData(), 10000);

        first.process.terminate();
        QTRY_VERIFY2_WITH_TIMEOUT(first.log.contains("a start meanwhile waits"), first.log.constData(), 10000);
        AppRun second(env);
        QTRY_VERIFY2_WITH_TIMEOUT(first.finished(), first.log.constData(), 30000);
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
        QVERIFY(holder.holding()); // it ended while the lock was still held
        const QByteArray quitting = first.log.mid(first.log.indexOf("a start meanwhile waits"));
        QVERIFY2(quitting.count("another process holds it") == 1, quitting.constData()); // one wait
        QVERIFY2(first.log.contains("kept in " + QFile::encodeName(UnsavedSettings::pathOf(settings))),
            first.log.constData());

        QTRY_VERIFY2_WITH_TIMEOUT(second.log.contains("Quillo ready in"), second.log.constData(), 30000);
        QVERIFY2(second.log.contains("is quitting; waiting"), second.log.constData());
        holder.release();
        QTRY_VERIFY2_WITH_TIMEOUT(!QFile::exists(UnsavedSettings::pathOf(settings)), second.log.constData(), 10000);
        QVERIFY(QFile::exists(settings));
        QVERIFY2(second.quit(), second.log.constData());
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
