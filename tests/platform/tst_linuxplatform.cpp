#include "LinuxPlatform.h"
#include "NullFacilities.h"
#include "AccessibilityService.h"
#include "ClipboardService.h"
#include "InputSource.h"
#include "KeySynthesizer.h"
#include "Platform.h"
#include "WindowSystem.h"
#include "AudioInput.h"
#include "Timings.h"

#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

// The Linux platform in a session without an X11 display (the tests run on the offscreen Qt
// platform): the X11-backed facilities are the null ones, say why, and answer without harm.
namespace {
// A window known only by its process: the active window of that process.
WindowInfo windowOf(qint64 pid)
{
    WindowInfo window;
    window.pid = pid;
    return window;
}
} // namespace

class TestLinuxPlatform : public QObject {
    Q_OBJECT

    std::unique_ptr<Platform> m_platform;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
        m_platform = makeLinuxPlatform();
    }

    void theX11FacilitiesAreTheNullOnes()
    {
        Platform& p = *m_platform;
        QVERIFY2(p.limitation.contains("no X11 display") && p.limitation.contains("offscreen"),
            qPrintable(p.limitation));
        QVERIFY(dynamic_cast<NullShortcutRegistry*>(p.shortcuts.get()));
        QVERIFY(dynamic_cast<NullHoldKeyMonitor*>(p.holdKeyMonitor.get()));
        QVERIFY(dynamic_cast<NullWindowSystem*>(p.windows.get()));
        QVERIFY(dynamic_cast<NullKeySynthesizer*>(p.keys.get()));
        QVERIFY(dynamic_cast<NullAccessibility*>(p.accessibility.get()));
        QVERIFY(dynamic_cast<NullInputSource*>(p.inputSource.get()));
        // The rest does not need X11 and is all there.
        QVERIFY(p.secretStore && p.clock && p.machineId && p.statusItems && p.permissions && p.singleInstance
            && p.audioInputs && p.clipboard);
    }

    void shortcutsAndHoldKeySayWhy()
    {
        ShortcutRegistry& registry = *m_platform->shortcuts;
        QSignalSpy unavailable(&registry, &ShortcutRegistry::shortcutUnavailable);
        registry.define("fix", Shortcut(Qt::Key_S, ShortcutModifier::Option));
        QCOMPARE(unavailable.count(), 1);
        registry.onKeyDown("fix", [] { QFAIL("a null registry never fires"); });
        registry.disable({"fix"});
        registry.enable({"fix"});
        QVERIFY(!registry.isAvailable("fix")); // the settings show why it cannot work
        QCOMPARE(registry.errorString(), m_platform->limitation);

        HoldKeyMonitor& holdKey = *m_platform->holdKeyMonitor;
        QVERIFY(!holdKey.start());
        QVERIFY(!holdKey.isRunning());
        QCOMPARE(holdKey.errorString(), m_platform->limitation);
        holdKey.suspend();
        holdKey.resume();
        holdKey.stop();
    }

    // Each answer arrives later, as the interfaces promise, and says "nothing here".
    void textServicesAnswerLaterWithNothing()
    {
        Platform& p = *m_platform;
        QVERIFY(!p.windows->isAvailable());
        QCOMPARE(p.windows->errorString(), p.limitation);
        QVERIFY(!p.windows->activeWindow());
        QCOMPARE(p.windows->activeWindowId(), quint64(0));
        QVERIFY(!p.windows->windowExists(42));
        QVERIFY(p.windows->applicationWindows().isEmpty());
        p.windows->showOnAllDesktops(42);
        QVERIFY(!p.keys->isAvailable());
        QCOMPARE(p.keys->errorString(), p.limitation);
        QCOMPARE(p.inputSource->currentName(), QString());
        QVERIFY(!p.accessibility->enable());

        QStringList answers;
        p.windows->activate(42, [&answers](bool activated) { answers << QString("activated %1").arg(activated); });
        p.keys->sendChord(KeySynthesizer::Chord::Paste, false, 0, [&answers](KeySynthesizer::Result result) {
            answers << QString("posted %1").arg(result == KeySynthesizer::Result::Posted);
        });
        p.accessibility->selectedText(1, [&answers](const AccessibilityService::Selection& selection) {
            answers << QString("selection unavailable %1")
                           .arg(selection.status == AccessibilityService::Selection::Status::Unavailable);
        });
        p.accessibility->windowTree(windowOf(1), [&answers](const std::optional<AccessibilityElementInfo>& tree) {
            answers << QString("tree %1").arg(tree.has_value());
        });
        QVERIFY(answers.isEmpty()); // never inside the call
        QTRY_COMPARE(answers, QStringList({"activated 0", "posted 0", "selection unavailable 1", "tree 0"}));
    }

    // The clipboard is Qt's own and keeps working; only the PRIMARY owner check needs X11.
    void clipboardStillWorks()
    {
        ClipboardService& clipboard = *m_platform->clipboard;
        clipboard.setText("kept");
        std::optional<QString> read;
        clipboard.readText([&read](const QString& text, ClipboardSnapshot::Loss) { read = text; });
        QTRY_COMPARE(read, std::optional<QString>("kept"));
        QVERIFY(!clipboard.selectionOwnedByClientOf(42));
    }

    // A microphone probe that cannot start, ends without a word or says nothing in time gives
    // "unknown" (later, never inside the call), so the onboarding page can go on.
    void microphoneProbeThatCannotTell_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::newRow("missing") << "/nonexistent/quillo-audio-probe";
        QTest::newRow("exits silently") << "/bin/true";
        QTest::newRow("never answers") << "/bin/cat"; // until its input closes with the watch
        QTest::newRow("answers nonsense") << "/bin/echo";
    }
    void microphoneProbeThatCannotTell()
    {
        QFETCH(QString, helper);
        Timings timings = Timings::fast();
        timings.inputDeviceProbeDeadlineMs = 100;
        Timings::setCurrent(timings);
        qputenv("QUILLO_AUDIO_PROBE", helper.toLocal8Bit());
        std::unique_ptr<InputDeviceWatch> watch = m_platform->audioInputs->watchInputDevice();
        QSignalSpy reported(watch.get(), &InputDeviceWatch::reported);
        QCOMPARE(reported.count(), 0);
        QVERIFY(reported.wait(5000));
        QTest::qWait(200); // no second, contradicting report
        QCOMPARE(reported.count(), 1);
        const auto report = reported.at(0).at(0).value<InputDeviceReport>();
        QCOMPARE(int(report.status), int(InputDeviceReport::Status::Unknown));
        QVERIFY(!report.reason.isEmpty());
        qunsetenv("QUILLO_AUDIO_PROBE");
    }

    // A probe that floods valid reports (a flapping device, a repeating helper) is heard at a
    // pace the page can follow: of each burst only the latest report, and never the same report
    // twice in a row.
    void microphoneProbeReportsAreCoalesced()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile script(dir.filePath("probe"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "echo '{\"status\":\"ready\",\"device\":\"First\"}'\n"
                     "i=0\n"
                     "while [ $i -lt 300 ]; do\n"
                     "  echo '{\"status\":\"none\"}'\n"
                     "  echo '{\"status\":\"ready\",\"device\":\"Mic '$((i % 3))'\"}'\n"
                     "  i=$((i + 1))\n"
                     "done\n"
                     "echo '{\"status\":\"ready\",\"device\":\"Last\"}'\n"
                     "echo '{\"status\":\"ready\",\"device\":\"Last\"}'\n"
                     "echo done > '"
            + dir.filePath("done").toUtf8()
            + "'\n"
              "exec cat\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QUILLO_AUDIO_PROBE", script.fileName().toLocal8Bit());
        std::unique_ptr<InputDeviceWatch> watch = m_platform->audioInputs->watchInputDevice();
        QSignalSpy reported(watch.get(), &InputDeviceWatch::reported);
        qunsetenv("QUILLO_AUDIO_PROBE");

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("done")), 10000);
        const auto last = [&] { return reported.last().at(0).value<InputDeviceReport>(); };
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty() && last().deviceName == "Last", 10000);
        QVERIFY2(reported.count() <= 3, qPrintable(QString::number(reported.count())));
        QCOMPARE(int(last().status), int(InputDeviceReport::Status::Ready));
        const int count = reported.count();
        QTest::qWait(1500); // nothing is left to give after the last report
        QCOMPARE(reported.count(), count);
    }

    // A probe that talks without end or stays silent past its deadline is stopped while the
    // watch lives, having told "unknown" once; what it wrote is not kept.
    void microphoneProbeIsBounded_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("writes without a line end") << "exec cat /dev/zero" << 60000;
        QTest::newRow("writes overlong lines") << "exec yes \"$(head -c 20000 /dev/zero | tr '\\0' x)\"" << 60000;
        QTest::newRow("silent past the deadline") << "exec sleep 600" << 100;
    }
    void microphoneProbeIsBounded()
    {
        QFETCH(QString, body);
        QFETCH(int, deadlineMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pidFile = dir.filePath("pid");
        QFile script(dir.filePath("probe"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QString("#!/bin/sh\necho $$ > '%1'\n%2\n").arg(pidFile, body).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Timings timings = Timings::fast();
        timings.inputDeviceProbeDeadlineMs = deadlineMs;
        Timings::setCurrent(timings);
        qputenv("QUILLO_AUDIO_PROBE", script.fileName().toLocal8Bit());
        std::unique_ptr<InputDeviceWatch> watch = m_platform->audioInputs->watchInputDevice();
        QSignalSpy reported(watch.get(), &InputDeviceWatch::reported);
        qunsetenv("QUILLO_AUDIO_PROBE");

        QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 1, 10000);
        QCOMPARE(int(reported.at(0).at(0).value<InputDeviceReport>().status), int(InputDeviceReport::Status::Unknown));
        const auto helperPid = [&pidFile] {
            QFile file(pidFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        };
        QTRY_VERIFY(helperPid() > 0);
        const pid_t helper = helperPid();
        QTRY_VERIFY_WITH_TIMEOUT(::kill(helper, 0) != 0 && errno == ESRCH, 10000);
        QCOMPARE(reported.count(), 1);
    }
};

QTEST_MAIN(TestLinuxPlatform)
#include "tst_linuxplatform.moc"
