/*
 * Drives FakeHoldKeyMonitor through scripted key and control events and checks the exact string of
 * signals it emits. Each data row pairs an event script with the expected signal letters. The test
 * maps each event letter to one fake call, in order, and appends one letter per signal, so any
 * extra or missing emission fails the row.
 */
#include "FakeShortcutRegistry.h"

#include <QTest>

// The hold key's contract: one press and one release per physical press, nothing while
// suspended, a release whenever watching ends during a hold, one chord report per hold.
class TestHoldKeyMonitor : public QObject {
    Q_OBJECT

private slots:
    // P/R hold key press/release, O another key down, S suspend, U resume, K change the key,
    // X stop. Signals: p pressed, r released, c chord.
    void sequences_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tap") << "PR"
                             << "pr";
        // Key auto-repeat gives more presses than releases, and only the first press is reported.
        QTest::newRow("repeated press") << "PPPR"
                                        << "pr";
        QTest::newRow("release without press") << "R"
                                               << "";
        QTest::newRow("double release") << "PRR"
                                        << "pr";
        QTest::newRow("chord reported once") << "POOR"
                                             << "pcr";
        QTest::newRow("other key before the hold") << "OPR"
                                                   << "pr";
        // The second hold has no other key, so no chord letter follows its press.
        QTest::newRow("chord flag is per hold") << "PORPR"
                                                << "pcrpr";
        // Suspending mid-hold emits the release at once, so the later physical release adds
        // nothing.
        QTest::newRow("suspend while held releases") << "PSR"
                                                     << "pr";
        QTest::newRow("suspended") << "SPOR"
                                   << "";
        // A press made while suspended stays unreported after resume, and so does its release.
        QTest::newRow("held across resume") << "SPUR"
                                            << "";
        // The release already sent by suspend is not repeated at R, and the second resume changes
        // nothing.
        QTest::newRow("works after resume") << "PSURUPR"
                                            << "prpr";
        QTest::newRow("key change while held releases") << "PKR"
                                                        << "pr";
        QTest::newRow("stop while held releases") << "PX"
                                                  << "pr";
    }
    void sequences()
    {
        QFETCH(QString, events);
        QFETCH(QString, expected);
        FakeHoldKeyMonitor monitor;
        // The signals are connected only after start succeeds, so any emission during start itself
        // is not recorded.
        QVERIFY(monitor.start());
        QString seen;
        connect(&monitor, &HoldKeyMonitor::pressed, [&seen] { seen += 'p'; });
        connect(&monitor, &HoldKeyMonitor::released, [&seen] { seen += 'r'; });
        connect(&monitor, &HoldKeyMonitor::chordDetected, [&seen] { seen += 'c'; });
        // Letters outside the switch are ignored.
        for (const QChar event : events) {
            switch (event.toLatin1()) {
            case 'P':
                monitor.pressHoldKey();
                break;
            case 'R':
                monitor.releaseHoldKey();
                break;
            case 'O':
                monitor.pressOtherKey();
                break;
            case 'S':
                monitor.suspend();
                break;
            case 'U':
                monitor.resume();
                break;
            case 'K':
                monitor.setKey(0xffea);
                break;
            case 'X':
                monitor.stop();
                break;
            }
        }
        QCOMPARE(seen, expected);
    }
};

QTEST_GUILESS_MAIN(TestHoldKeyMonitor)
#include "tst_holdkeymonitor.moc"
