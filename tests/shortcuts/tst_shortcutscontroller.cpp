/*
 * Tests the shortcuts controller against a fake registry, a fake hold-key monitor and private
 * temporary defaults, with an actions object that records each call by name. Each test builds a
 * fresh Fixture (or its own parts), writes values into the defaults, calls setupAllShortcuts or
 * setupKeyboardShortcuts, and then checks what the registry stores and grabs, which actions ran
 * and which shortcutProblem signals were emitted. Handlers queue their work, so checks on the
 * recorded calls wait in the event loop through QTRY_COMPARE or processEvents. The data-driven
 * tests feed stored arrays of key symbols and compare the resulting shortcut as its symbols joined
 * by spaces.
 */
#include "FakeShortcutRegistry.h"
#include "ShortcutsController.h"
#include "TemporaryDefaults.h"
#include "ShortcutSymbols.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Renders a shortcut as its symbol array joined by spaces, or "none" when absent, so a data row
// can expect a plain string such as "⌥ J".
QString stored(const std::optional<Shortcut>& shortcut)
{
    return shortcut ? ShortcutSymbols::shortcutToArray(*shortcut).join(' ') : QStringLiteral("none");
}

const Shortcut altS(Qt::Key_S, ShortcutModifier::Option);
const Shortcut altJ(Qt::Key_J, ShortcutModifier::Option);
const Shortcut altT(Qt::Key_T, ShortcutModifier::Option);
// The shortcut the customShortcut and voiceShortcut tests store first; a row whose array is
// rejected expects this one to remain.
const Shortcut before(Qt::Key_P, ShortcutModifier::Control | ShortcutModifier::Option);

// The application side of the shortcuts, recording what it was asked to do.
struct Fixture {
    // Each Fixture has its own defaults, and the controller reads and writes through them.
    TemporaryDefaults defaults{TemporaryDefaults::Scope::Private};
    FakeShortcutRegistry registry;
    FakeHoldKeyMonitor holdKey;
    // Appends one label per call, so a test compares the order of actions as one list;
    // handleVoiceKey records down or up from its flag.
    struct RecordedActions final : ShortcutActions {
        QStringList calls;
        void openPromptPicker() override { calls << "picker"; }
        void fixCurrentLine() override { calls << "fix"; }
        void handleVoiceKey(bool pressed) override { calls << (pressed ? "voice down" : "voice up"); }
        void holdToTranscribeKeyDown() override { calls << "hold down"; }
        void holdToTranscribeKeyUp() override { calls << "hold up"; }
        void voiceKeyChord() override { calls << "chord"; }
    } actions;
    // Declared after actions, so it binds to a member that is already constructed.
    QStringList& calls = actions.calls;
    // Held by pointer so a test can destroy the controller while the registry and actions live on.
    std::unique_ptr<ShortcutsController> controller;

    // Built last, since it takes references to the registry, the monitor, the defaults and the
    // actions.
    Fixture() { controller = std::make_unique<ShortcutsController>(registry, &holdKey, *defaults, actions); }
};

} // namespace

// How the stored arrays become shortcuts, and how presses become the application's actions.
class TestShortcutsController : public QObject {
    Q_OBJECT

    void addArrayColumns()
    {
        QTest::addColumn<QVariant>("value"); // invalid = absent
        QTest::addColumn<QString>("expected");
    }

private slots:
    // With nothing stored, the three names get their default Option shortcuts, and displayText
    // renders fix as Alt+S.
    void defaults()
    {
        Fixture f;
        QCOMPARE(f.registry.shortcut("fix"), std::optional<Shortcut>(altS));
        QCOMPARE(f.registry.shortcut("PopupFixer"), std::optional<Shortcut>(altJ));
        QCOMPARE(f.registry.shortcut("HoldToTranscribe"), std::optional<Shortcut>(altT));
        QCOMPARE(f.controller->displayText("fix"), std::optional<QString>("Alt+S"));
        // Clearing the entry must also clear its display text, and its stored array then reads
        // back empty.
        f.registry.setShortcut("fix", std::nullopt);
        QVERIFY(!f.controller->displayText("fix"));
        // The registry keeps its entries in the user defaults, one per name.
        QCOMPARE(f.defaults->stringArray("KeyboardShortcuts_fix"), QStringList{});
    }

    // Rows for customShortcut, which sets PopupFixer: an array is taken when it holds modifiers
    // and one known key in any order, and is stored in ⌃ ⌥ ⇧ ⌘ order with the key upper-cased; fn,
    // arrows, unknown keys, a bare key, modifiers alone, an empty or absent value, a plain string
    // or a list with a non-string all leave the earlier shortcut.
    void customShortcut_data()
    {
        addArrayColumns();
        // The expected value of every rejected row: the shortcut stored before setup, rendered the
        // same way.
        const QString unchanged = stored(before);
        QTest::newRow("letter is lower-cased") << QVariant(QStringList{"⌥", "J"}) << "⌥ J";
        QTest::newRow("all four modifiers") << QVariant(QStringList{"⌃", "⌥", "⇧", "⌘", "k"}) << "⌃ ⌥ ⇧ ⌘ K";
        QTest::newRow("modifier after the key") << QVariant(QStringList{"K", "⌃"}) << "⌃ K";
        QTest::newRow("named key") << QVariant(QStringList{"⌥", "SPACE"}) << "⌥ SPACE";
        QTest::newRow("return glyph as written by the recorder") << QVariant(QStringList{"⌥", "↩"}) << "⌥ ↩";
        QTest::newRow("named key in any case") << QVariant(QStringList{"⌃", "Tab"}) << "⌃ TAB";
        QTest::newRow("key the picker does not take") << QVariant(QStringList{"⌥", "←"}) << unchanged;
        QTest::newRow("fn") << QVariant(QStringList{"fn"}) << unchanged;
        QTest::newRow("last key unknown") << QVariant(QStringList{"⌥", "A", "?"}) << unchanged;
        QTest::newRow("modifiers only") << QVariant(QStringList{"⌘"}) << unchanged;
        QTest::newRow("bare key is never grabbed") << QVariant(QStringList{"k"}) << unchanged;
        QTest::newRow("empty") << QVariant(QStringList{}) << unchanged;
        QTest::newRow("absent") << QVariant() << unchanged;
        QTest::newRow("a string") << QVariant("⌥J") << unchanged;
        QTest::newRow("not all strings") << QVariant(QVariantList{"⌥", 5}) << unchanged;
    }
    // Stores the earlier shortcut first and writes the row's value only when it is valid, so the
    // absent row leaves the key unwritten.
    void customShortcut()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        Fixture f;
        f.registry.setShortcut("PopupFixer", before);
        if (value.isValid())
            f.defaults->setValue("customShortcut", value);
        f.controller->setupAllShortcuts();
        QCOMPARE(stored(f.registry.shortcut("PopupFixer")), expected);
    }

    // Rows for voiceShortcut, which sets HoldToTranscribe: unlike customShortcut, fn, an absent
    // value or a plain string clears the shortcut while an empty array keeps it, and arrows are
    // taken but digits are not; with several keys the last one counts, so ⌥ T A gives ⌥ A and ⌥ T
    // 5 is rejected whole.
    void voiceShortcut_data()
    {
        addArrayColumns();
        const QString unchanged = stored(before);
        QTest::newRow("fn clears it") << QVariant(QStringList{"fn"}) << "none";
        QTest::newRow("absent clears it") << QVariant() << "none";
        QTest::newRow("a string clears it") << QVariant("fn") << "none";
        QTest::newRow("empty leaves it") << QVariant(QStringList{}) << unchanged;
        QTest::newRow("canonical spelling") << QVariant(QStringList{"⌃", "SPACE"}) << "⌃ SPACE";
        QTest::newRow("arrow") << QVariant(QStringList{"⌥", "←"}) << "⌥ ←";
        // Named keys and letters are read in any case.
        QTest::newRow("lower-case letter") << QVariant(QStringList{"⌥", "a"}) << "⌥ A";
        QTest::newRow("Shift and Tab") << QVariant(QStringList{"⇧", "Tab"}) << "⇧ TAB";
        QTest::newRow("Command and Tab") << QVariant(QStringList{"⌘", "Tab"}) << "⌘ TAB";
        QTest::newRow("space in lower case") << QVariant(QStringList{"⌃", "space"}) << "⌃ SPACE";
        QTest::newRow("two modifiers") << QVariant(QStringList{"⌘", "⇧", "A"}) << "⇧ ⌘ A";
        QTest::newRow("modifier after the key") << QVariant(QStringList{"T", "⌥"}) << "⌥ T";
        QTest::newRow("last key wins") << QVariant(QStringList{"⌥", "T", "A"}) << "⌥ A";
        QTest::newRow("digit is not a push-to-talk key") << QVariant(QStringList{"⌥", "5"}) << unchanged;
        QTest::newRow("unlisted last key clears the key") << QVariant(QStringList{"⌥", "T", "5"}) << unchanged;
        QTest::newRow("last key unknown") << QVariant(QStringList{"⌥", "A", "?"}) << unchanged;
        QTest::newRow("bare key is never grabbed") << QVariant(QStringList{"A"}) << unchanged;
    }
    void voiceShortcut()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        Fixture f;
        f.registry.setShortcut("HoldToTranscribe", before);
        if (value.isValid())
            f.defaults->setValue("voiceShortcut", value);
        f.controller->setupKeyboardShortcuts();
        QCOMPARE(stored(f.registry.shortcut("HoldToTranscribe")), expected);
        // The earlier shortcut stays grabbed exactly when it is still the stored one, so a
        // replaced or cleared shortcut must also be let go.
        QCOMPARE(f.registry.isGrabbed(before), expected == stored(before));
    }

    // Every installation starts from no handlers, so no press ever runs an action twice.
    void reinstallingNeverDoublesHandlers()
    {
        Fixture f;
        f.defaults->setStringArray("voiceShortcut", {"⌥", "T"});
        // Three setups in a row must leave as many handlers as one setup does, four.
        for (int i = 0; i < 3; ++i)
            f.controller->setupAllShortcuts();
        QCOMPARE(f.registry.handlerCount(), 4);
        f.registry.tap(altS);
        f.registry.tap(altJ);
        f.registry.tap(altT);
        QVERIFY(f.calls.isEmpty()); // handlers only queue their work
        // Each tap runs once: Alt+S fixes, Alt+J opens the picker, and Alt+T, the recorded voice
        // shortcut, gives one hold down and one hold up.
        QTRY_COMPARE(f.calls, (QStringList{"fix", "picker", "hold down", "hold up"}));
        // Setting up with a voiceShortcut stored also leaves isHoldToTranscribeEnabled true in the
        // defaults.
        QCOMPARE(f.defaults->boolValue("isHoldToTranscribeEnabled"), true);
    }

    void actionsAreDroppedWithTheController()
    {
        Fixture f;
        f.registry.tap(altS);
        // Destroying the controller removes its handlers from the registry, so the second tap
        // reaches nothing, and the work queued by the first must not run either.
        f.controller.reset();
        f.registry.tap(altS);
        QCOMPARE(f.registry.handlerCount(), 0);
        QCoreApplication::processEvents(); // queued work of the gone controller must not run
        QVERIFY(f.calls.isEmpty());
    }

    // P/R hold key press/release, O another key, E/D switch "isFnKeyEnabled" on/off.
    void holdKey_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("on until chosen otherwise") << "PR" << QStringList{"voice down", "voice up"};
        QTest::newRow("switched on") << "EPR" << QStringList{"voice down", "voice up"};
        QTest::newRow("switched off") << "DPR" << QStringList{};
        // Another key pressed while the hold key is down is reported as a chord between the down
        // and the up.
        QTest::newRow("chord") << "EPOR" << QStringList{"voice down", "chord", "voice up"};
        // Enabling while the key is already held starts nothing, so the later release reports
        // nothing.
        QTest::newRow("switched on while held") << "DPER" << QStringList{};
        // Disabling while held still lets the release send voice up, so a started dictation is not
        // left without its end.
        QTest::newRow("release still ends a dictation") << "EPDR" << QStringList{"voice down", "voice up"};
    }
    // Plays the row's letters in order against the fake monitor and the defaults, then waits for
    // the recorded calls; any other letter does nothing.
    void holdKey()
    {
        QFETCH(QString, events);
        QFETCH(QStringList, expected);
        Fixture f;
        f.controller->setupAllShortcuts();
        // Setup must have started the monitor before any event is played.
        QVERIFY(f.holdKey.running);
        for (const QChar event : events) {
            switch (event.toLatin1()) {
            case 'P':
                f.holdKey.pressHoldKey();
                break;
            case 'R':
                f.holdKey.releaseHoldKey();
                break;
            case 'O':
                f.holdKey.pressOtherKey();
                break;
            case 'E':
                f.defaults->setBool("isFnKeyEnabled", true);
                break;
            case 'D':
                f.defaults->setBool("isFnKeyEnabled", false);
                break;
            }
        }
        QTRY_COMPARE(f.calls, expected);
    }

    // A monitor whose start fails is tried on each setup, here twice, while the four handlers are
    // still installed; a problem is emitted only once isFnKeyEnabled is true, and its message
    // names Right Ctrl.
    void holdKeyThatCannotStartIsNotFatal()
    {
        Fixture f;
        f.holdKey.startFails = true;
        f.defaults->setBool("isFnKeyEnabled", false);
        QSignalSpy problems(f.controller.get(), &ShortcutsController::shortcutProblem);
        f.controller->setupAllShortcuts();
        QCOMPARE(problems.count(), 0); // the hold key is not in use
        f.defaults->setBool("isFnKeyEnabled", true);
        f.controller->setupAllShortcuts();
        QCOMPARE(f.holdKey.starts, 2);
        QVERIFY(!f.holdKey.running);
        QCOMPARE(f.registry.handlerCount(), 4);
        QCOMPARE(problems.count(), 1);
        QVERIFY2(problems.at(0).at(0).toString().contains("Right Ctrl"), qPrintable(problems.at(0).at(0).toString()));
    }

    // A shortcut another application holds is told to the user, naming the keys and what they do.
    void takenShortcutIsToldToTheUser()
    {
        TemporaryDefaults defaults(TemporaryDefaults::Scope::Private);
        FakeShortcutRegistry registry;
        registry.takenByOthers.insert(altJ);
        NoShortcutActions actions;
        // Built with a null hold-key monitor, so only registry shortcuts are in play.
        ShortcutsController controller(registry, nullptr, *defaults, actions);
        QSignalSpy problems(&controller, &ShortcutsController::shortcutProblem); // connected after construction
        controller.setupAllShortcuts();
        // The notice may come through the event loop, so the count is awaited.
        QTRY_COMPARE(problems.count(), 1);
        QString message = problems.at(0).at(0).toString();
        QVERIFY2(message.contains("Alt+J") && message.contains("Open prompt picker"), qPrintable(message));

        // A second setup with the same taken Alt+J adds no notice; only the newly taken Alt+K,
        // stored as customShortcut, adds the second.
        controller.setupAllShortcuts(); // once per combination
        registry.takenByOthers.insert(Shortcut(Qt::Key_K, ShortcutModifier::Option));
        defaults->setStringArray("customShortcut", {"⌥", "K"});
        controller.setupAllShortcuts();
        QTRY_COMPARE(problems.count(), 2);
        message = problems.at(1).at(0).toString();
        QVERIFY2(message.contains("Alt+K"), qPrintable(message));
    }

    // Without global keys at all (no X11 display) the start tells the user once: no notice per
    // shortcut, nor for the hold key, however often the shortcuts are set up.
    void desktopWithoutGlobalKeysIsNotToldPerShortcut()
    {
        // Uses a real UserDefaults file in a temporary directory, with isFnKeyEnabled true so the
        // failing hold key is in use.
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("Quillo.conf"));
        defaults.setBool("isFnKeyEnabled", true);
        FakeShortcutRegistry registry;
        registry.unreachable = true;
        FakeHoldKeyMonitor holdKey;
        holdKey.startFails = true;
        NoShortcutActions actions;
        ShortcutsController controller(registry, &holdKey, defaults, actions);
        QSignalSpy problems(&controller, &ShortcutsController::shortcutProblem);
        controller.setupAllShortcuts();
        controller.setupAllShortcuts();
        QVERIFY(!registry.isAvailable("PopupFixer")); // the settings still show why each cannot work
        bool flushed = false;                         // after the notices the controller queues
        QTimer::singleShot(0, [&flushed] { flushed = true; });
        QTRY_VERIFY(flushed);
        // Two setups with the registry unreachable and the monitor failing give no shortcutProblem
        // at all.
        QCOMPARE(problems.count(), 0);
    }

    // A recorded push-to-talk shortcut dictates beside the hold key: it holds its keys and fires
    // whatever the voice-mode choice says, through changes of it, and stays off only while
    // push-to-talk is switched off (onboarding).
    void pushToTalkShortcutDictatesBesideTheHoldKey_data()
    {
        QTest::addColumn<QVariant>("holdKeyChosen"); // invalid = "isFnKeyEnabled" absent
        QTest::addColumn<bool>("suspended");
        QTest::newRow("nothing chosen yet") << QVariant() << false;
        QTest::newRow("custom shortcut chosen") << QVariant(false) << false;
        QTest::newRow("hold key chosen") << QVariant(true) << false;
        // Suspended disables HoldToTranscribe through setEnabled, as onboarding does.
        QTest::newRow("custom shortcut, onboarding open") << QVariant(false) << true;
    }
    void pushToTalkShortcutDictatesBesideTheHoldKey()
    {
        QFETCH(QVariant, holdKeyChosen);
        QFETCH(bool, suspended);
        Fixture f;
        f.defaults->setStringArray("voiceShortcut", {"⌥", "T"});
        f.controller->setupAllShortcuts();
        if (suspended)
            f.controller->setEnabled({"HoldToTranscribe"}, false);
        // Taps Alt+T, lets queued handlers run, and reports whether exactly one hold down and one
        // hold up were recorded.
        const auto firesNow = [&f] {
            f.calls.clear();
            f.registry.tap(altT);
            QCoreApplication::processEvents();
            return f.calls == QStringList{"hold down", "hold up"};
        };

        // Switched in both directions while running, from whatever was there at start.
        for (const QVariant& choice : {holdKeyChosen, QVariant(!holdKeyChosen.toBool()), holdKeyChosen}) {
            // An invalid choice removes the key, so the "nothing chosen yet" row passes through
            // absent, true and absent again, and the false row through false, true and false.
            if (choice.isValid())
                f.defaults->setBool("isFnKeyEnabled", choice.toBool());
            else
                f.defaults->remove("isFnKeyEnabled");
            const bool expected = !suspended;
            QCOMPARE(firesNow(), expected);
            // Whether Alt+T fires and whether it is grabbed follow suspension alone, not the
            // hold-key choice.
            QCOMPARE(f.registry.grabbed().contains(altT), expected);
        }
        // Neither switching nor disabling changes the stored shortcut.
        QCOMPARE(f.registry.shortcut("HoldToTranscribe"), std::optional<Shortcut>(altT));

        if (suspended) {
            // Enabling the name again makes the same tap fire.
            f.controller->setEnabled({"HoldToTranscribe"}, true);
            QVERIFY(firesNow());
        }
    }

    // While onboarding is open the names are disabled: their keys are given back and the hold
    // key is not watched; the handlers stay.
    void disablingForOnboarding()
    {
        Fixture f;
        f.defaults->setBool("isFnKeyEnabled", true);
        f.defaults->setStringArray("voiceShortcut", {"⌥", "T"});
        f.controller->setupAllShortcuts();
        // Disables each name separately, then enables them all in one call.
        for (const QString& name : ShortcutsController::allNames())
            f.controller->setEnabled({name}, false);
        QVERIFY(f.registry.grabbed().isEmpty());
        QVERIFY(f.holdKey.isSuspended());
        f.holdKey.pressHoldKey();
        f.holdKey.releaseHoldKey();
        // Disabling gives the keys back but leaves the four handlers in the registry.
        QCOMPARE(f.registry.handlerCount(), 4);

        f.controller->setEnabled(ShortcutsController::allNames(), true);
        // The recorded Alt+T dictates beside the chosen hold key.
        QCOMPARE(f.registry.grabbed(), (QSet<Shortcut>{altS, altJ, altT}));
        QVERIFY(!f.holdKey.isSuspended());
        f.holdKey.pressHoldKey();
        // Only the press after enabling is recorded; the press and release made while suspended
        // left nothing.
        QTRY_COMPARE(f.calls, QStringList{"voice down"});
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestShortcutsController)
#include "tst_shortcutscontroller.moc"
