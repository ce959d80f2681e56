/*
 * Tests the shortcut book-keeping through FakeShortcutRegistry, whose presses, releases,
 * key-mapping changes and combinations held by other applications are driven by hand from each
 * test. Every test builds a fresh registry, defines named shortcuts with a default combination,
 * and then checks what is stored, what is grabbed and how often handlers ran, counted by
 * ShortcutCounter. MapStorage keeps stored values in memory, so a later registry in the same test
 * reads what an earlier one wrote. Slots with a _data twin run once per table row.
 */
#include "FakeShortcutRegistry.h"
#include "ShortcutCounter.h"
#include "ShortcutSymbols.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Shared combinations: two with Option and one with Control, so that a change from the default can
// be told apart from the default itself.
const Shortcut altS(Qt::Key_S, ShortcutModifier::Option);
const Shortcut altJ(Qt::Key_J, ShortcutModifier::Option);
const Shortcut ctrlK(Qt::Key_K, ShortcutModifier::Control);

// A storage that keeps the per-name entries in a map, as the user defaults would.
struct MapStorage {
    QHash<QString, QStringList> values;
    // Both lambdas capture this, so the MapStorage must outlive every registry given its storage;
    // that is why the map is declared before the scoped registries that use it.
    ShortcutRegistry::Storage storage()
    {
        return {[this](const QString& key) -> std::optional<QStringList> {
                    // An absent key gives nullopt, kept apart from a stored empty list, because an
                    // empty list is how a cleared shortcut is remembered.
                    if (!values.contains(key))
                        return std::nullopt;
                    return values.value(key);
                },
            [this](const QString& key, const QStringList& symbols) { values.insert(key, symbols); }};
    }
};

} // namespace

// The book-keeping every back-end shares: defaults and persistence, handlers once per physical
// press, enable/disable giving keys back, and combinations other applications hold.
class TestShortcutRegistry : public QObject {
    Q_OBJECT

private slots:
    // Three registries in turn share one map: the first stores a change, the second reads it and
    // clears it, the third must not bring the default back.
    void defaultHoldsUntilSetOrCleared()
    {
        MapStorage map;
        {
            FakeShortcutRegistry registry;
            registry.setStorage(map.storage());
            registry.define("fix", altS);
            registry.define("fix", ctrlK); // the first definition wins
            QCOMPARE(registry.shortcut("fix"), std::optional<Shortcut>(altS));
            QVERIFY(registry.isGrabbed(altS));
            // Defining with a default writes nothing; only setShortcut stores.
            QVERIFY(map.values.isEmpty());

            QVERIFY(registry.setShortcut("fix", ctrlK));
            // Stored under "KeyboardShortcuts_" plus the name, as a list of symbols with the
            // modifier first and the key last.
            QCOMPARE(map.values.value("KeyboardShortcuts_fix"), (QStringList{"⌃", "K"}));
            QCOMPARE(registry.grabbed(), QSet<Shortcut>{ctrlK});
        }
        {
            FakeShortcutRegistry registry;
            registry.setStorage(map.storage());
            registry.define("fix", altS);
            QCOMPARE(registry.shortcut("fix"), std::optional<Shortcut>(ctrlK));
            registry.setShortcut("fix", std::nullopt);
            QCOMPARE(map.values.value("KeyboardShortcuts_fix"), QStringList{});
            QVERIFY(registry.grabbed().isEmpty());
        }
        FakeShortcutRegistry registry;
        registry.setStorage(map.storage());
        registry.define("fix", altS);
        QVERIFY(!registry.shortcut("fix")); // cleared stays cleared, the default does not come back
    }

    // Stored values the registry cannot turn into a usable shortcut; define must then keep its
    // default.
    void unusableStoredValueFallsBackToDefault_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("bare key") << QStringList{"K"};
        QTest::newRow("fn") << QStringList{"fn"};
        QTest::newRow("garbage") << QStringList{"⌥", "??"};
    }
    void unusableStoredValueFallsBackToDefault()
    {
        QFETCH(QStringList, stored);
        MapStorage map;
        map.values.insert("KeyboardShortcuts_fix", stored);
        FakeShortcutRegistry registry;
        registry.setStorage(map.storage());
        registry.define("fix", altS);
        QCOMPARE(registry.shortcut("fix"), std::optional<Shortcut>(altS));
    }

    // Combinations setShortcut must refuse; the failed call must leave both the old shortcut and
    // its grab untouched.
    void refusesShortcutsThatWouldTakeAKeyAway_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("bare letter") << int(Qt::Key_A) << 0;
        QTest::newRow("unknown key") << int(Qt::Key_Exclam) << int(ShortcutModifier::Option);
        QTest::newRow("no key") << 0 << int(ShortcutModifier::Option);
    }
    void refusesShortcutsThatWouldTakeAKeyAway()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        FakeShortcutRegistry registry;
        registry.define("fix", altS);
        // The table holds modifiers as int, so fromInt rebuilds the flags.
        QVERIFY(!registry.setShortcut("fix", Shortcut(key, ShortcutModifiers::fromInt(modifiers))));
        QCOMPARE(registry.shortcut("fix"), std::optional<Shortcut>(altS));
        QCOMPARE(registry.grabbed(), QSet<Shortcut>{altS});
    }

    // P = press (auto-repeat is another press), R = release.
    void handlersRunOncePerPhysicalPress_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("downs");
        QTest::addColumn<int>("ups");
        QTest::newRow("tap") << "PR" << 1 << 1;
        QTest::newRow("held with auto-repeat") << "PPPPR" << 1 << 1;
        QTest::newRow("two taps") << "PRPR" << 2 << 2;
        QTest::newRow("release without press") << "R" << 0 << 0;
        QTest::newRow("double release") << "PRR" << 1 << 1;
    }
    // Worked example: for "PPPPR" the three repeated presses arrive while the key is already down,
    // so the counts come out as one down and one up.
    void handlersRunOncePerPhysicalPress()
    {
        QFETCH(QString, events);
        QFETCH(int, downs);
        QFETCH(int, ups);
        FakeShortcutRegistry registry;
        registry.define("HoldToTranscribe", altJ);
        ShortcutCounter counter;
        counter.attach(registry, "HoldToTranscribe");
        for (const QChar event : events)
            event == 'P' ? registry.press(altJ) : registry.release(altJ);
        QCOMPARE(counter.down, downs);
        QCOMPARE(counter.up, ups);
    }

    void removeAllHandlersLeavesNone()
    {
        FakeShortcutRegistry registry;
        registry.define("fix", altS);
        ShortcutCounter counter;
        counter.attach(registry, "fix");
        counter.attach(registry, "fix");
        // Each attach adds two handlers, so two attaches on one name give 4.
        QCOMPARE(registry.handlerCount(), 4);
        registry.removeAllHandlers();
        QCOMPARE(registry.handlerCount(), 0);
        registry.tap(altS);
        QCOMPARE(counter.down + counter.up, 0);
        QVERIFY(registry.isGrabbed(altS)); // the shortcut itself stays
    }

    // Two names share one combination, so disabling one must neither ungrab the key nor stop the
    // other name's handlers.
    void disableGivesTheKeyBack()
    {
        FakeShortcutRegistry registry;
        registry.define("fix", altS);
        registry.define("PopupFixer", altS); // two names on one combination
        ShortcutCounter fix, picker;
        fix.attach(registry, "fix");
        picker.attach(registry, "PopupFixer");

        registry.disable({"fix"});
        QVERIFY(registry.isGrabbed(altS)); // still wanted by the other name
        registry.tap(altS);
        QCOMPARE(fix.up, 0);
        QCOMPARE(picker.up, 1);

        registry.disable({"PopupFixer"});
        QVERIFY(registry.grabbed().isEmpty());
        // isAvailable reports conflicts with other applications only; a disabled name still counts
        // as available.
        QVERIFY(registry.isAvailable("fix")); // disabled is not "taken by another application"

        registry.enable({"fix", "PopupFixer"});
        registry.tap(altS);
        QCOMPARE(fix.up, 1);
        QCOMPARE(picker.up, 2);
    }

    // A bare key taken for a while (Escape during a wait) fires until it is given back, is never
    // stored or named, and is refused when another application or a shortcut holds it.
    void takenKeyFiresUntilGivenBack()
    {
        FakeShortcutRegistry registry;
        registry.define("fix", altS);
        const Shortcut escape(Qt::Key_Escape, {});
        int presses = 0;
        QVERIFY(registry.takeKey(escape, [&] { ++presses; }));
        registry.tap(escape);
        registry.tap(escape);
        QCOMPARE(presses, 2);
        QCOMPARE(registry.names(), QStringList{"fix"});
        registry.remap(); // still taken after the key mapping changed
        registry.tap(escape);
        QCOMPARE(presses, 3);
        registry.releaseKey(escape);
        registry.tap(escape);
        QCOMPARE(presses, 3);
        QVERIFY(registry.isGrabbed(altS));
        // A combination already grabbed for a defined shortcut cannot be taken.
        QVERIFY(!registry.takeKey(altS, [] {})); // the shortcut's own
        // Marking Escape as held by another application makes a second take fail.
        registry.takenByOthers << escape;
        QVERIFY(!registry.takeKey(escape, [] {}));
    }

    // A release that arrives after disable and enable belongs to a press the registry forgot, so
    // up stays 0 while the next tap counts a new down.
    void disablingWhileHeldDropsTheRelease()
    {
        FakeShortcutRegistry registry;
        registry.define("HoldToTranscribe", altJ);
        ShortcutCounter counter;
        counter.attach(registry, "HoldToTranscribe");
        registry.press(altJ);
        registry.disable({"HoldToTranscribe"});
        registry.enable({"HoldToTranscribe"});
        registry.release(altJ);
        QCOMPARE(counter.down, 1);
        QCOMPARE(counter.up, 0);
        registry.tap(altJ);
        QCOMPARE(counter.down, 2);
    }

    // remap ungrabs once and grabs again, yet a press held across it still gets its release.
    void keyMappingChangeKeepsAHeldPress()
    {
        FakeShortcutRegistry registry;
        registry.define("HoldToTranscribe", altJ);
        ShortcutCounter counter;
        counter.attach(registry, "HoldToTranscribe");
        registry.press(altJ);
        // ungrabCalls is a counter on the fake, read before and after to count the ungrabs remap
        // makes.
        const int ungrabsBefore = registry.ungrabCalls;
        registry.remap();
        QCOMPARE(registry.ungrabCalls, ungrabsBefore + 1);
        QVERIFY(registry.isGrabbed(altJ));
        registry.release(altJ);
        QCOMPARE(counter.up, 1);
    }

    // shortcutUnavailable carries the name and the combination; it fires when a name gets a
    // combination held elsewhere, not on unrelated changes.
    void combinationHeldElsewhereIsReported()
    {
        FakeShortcutRegistry registry;
        registry.takenByOthers.insert(altJ);
        QSignalSpy unavailable(&registry, &ShortcutRegistry::shortcutUnavailable);
        QSignalSpy availability(&registry, &ShortcutRegistry::availabilityChanged);

        registry.define("PopupFixer", altJ);
        QCOMPARE(unavailable.count(), 1);
        QCOMPARE(unavailable.at(0).at(0).toString(), QString("PopupFixer"));
        QCOMPARE(unavailable.at(0).at(1).value<Shortcut>(), altJ);
        QVERIFY(!registry.isAvailable("PopupFixer"));

        registry.define("fix", altS); // later changes of other names do not report it again
        QCOMPARE(unavailable.count(), 1);

        const Shortcut altM(Qt::Key_M, ShortcutModifier::Option);
        registry.takenByOthers.insert(altM);
        registry.setShortcut("PopupFixer", altM); // another taken combination is a new report
        QCOMPARE(unavailable.count(), 2);
        QCOMPARE(availability.count(), 1);

        // Clearing takenByOthers alone changes nothing; the enable call, even with an empty list,
        // is where the registry checks again and emits availabilityChanged with the new state as
        // its second argument.
        registry.takenByOthers.clear(); // the other application quit
        registry.enable({});
        QVERIFY(registry.isAvailable("PopupFixer"));
        QCOMPARE(availability.count(), 2);
        QCOMPARE(availability.last().at(1).toBool(), true);
    }

    // With no display reachable, every define is reported unavailable and errorString explains
    // why.
    void noDisplayMakesEveryShortcutUnavailable()
    {
        FakeShortcutRegistry registry;
        registry.unreachable = true;
        QSignalSpy unavailable(&registry, &ShortcutRegistry::shortcutUnavailable);
        registry.define("fix", altS);
        registry.define("PopupFixer", altJ);
        QCOMPARE(unavailable.count(), 2);
        QVERIFY(!registry.errorString().isEmpty());
    }

    // Suspensions nest: after two suspends, one resume still leaves nothing grabbed, and only the
    // second restores altS; altJ stays ungrabbed because another application holds it.
    void recordingSuspendsEveryGrab()
    {
        FakeShortcutRegistry registry;
        registry.define("fix", altS);
        registry.takenByOthers.insert(altJ);
        registry.define("PopupFixer", altJ);
        registry.suspendGrabs();
        registry.suspendGrabs();
        QVERIFY(registry.grabbed().isEmpty());
        QVERIFY(!registry.isAvailable("PopupFixer")); // what was known stays known
        QVERIFY(registry.isAvailable("fix"));
        registry.resumeGrabs();
        QVERIFY(registry.grabbed().isEmpty());
        registry.resumeGrabs();
        QCOMPARE(registry.grabbed(), QSet<Shortcut>{altS});
    }
};

// Runs the slots under a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(TestShortcutRegistry)
#include "tst_shortcutregistry.moc"
