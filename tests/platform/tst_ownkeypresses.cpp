#include "FakePlatform.h"
#include "OwnKeyPresses.h"
#include "ShortcutSymbols.h"

#include <QTest>

#include <deque>

Q_DECLARE_METATYPE(OwnKeyPresses::Origin)

namespace {

using Origin = OwnKeyPresses::Origin;

// One step of a table row: a chord posted, a watch made, time passing, or a press heard.
struct Step {
    enum Kind { Post, Listen, Wait, SetHoldKey, Hold, Press } kind;
    quint32 code = 0; // Post, SetHoldKey, Press; Wait: milliseconds; Hold: 1 held, 0 given back
    ShortcutModifiers modifiers = {};
    bool isModifier = false;
    Origin expected = Origin::User; // Press
    int listener = 0;               // Press: which watch hears it, in the order they were made
};
using Steps = QList<Step>;

constexpr quint32 kAlt = 64, kCtrl = 37, kShift = 50, kRightCtrl = 105, kMenu = 135;
constexpr quint32 kS = 39, kJ = 44, kV = 55, kRight = 114;

Step post(quint32 code) { return {Step::Post, code}; }
Step listen() { return {Step::Listen}; }
Step wait(int ms) { return {Step::Wait, quint32(ms)}; }
Step holdKey(quint32 code) { return {Step::SetHoldKey, code}; }
Step holdKeyboard(bool held) { return {Step::Hold, quint32(held)}; }
Step press(quint32 code, ShortcutModifiers held, Origin expected, int listener = 0)
{
    return {Step::Press, code, held, false, expected, listener};
}
Step modifier(quint32 code, ShortcutModifiers held, Origin expected)
{
    return {Step::Press, code, held, true, expected, 0};
}

} // namespace

Q_DECLARE_METATYPE(Steps)

// Whose a key press is, as the watch of the user's keys asks: our chords' echoes once each, our
// shortcuts with exactly their modifiers, the hold key; anything else is the user's.
class TestOwnKeyPresses : public QObject {
    Q_OBJECT

    static int typed(std::deque<WindowSystem::UserMove>& moves)
    {
        return int(std::count(moves.begin(), moves.end(), WindowSystem::UserMove::KeyTyped));
    }

private slots:
    void classify_data()
    {
        QTest::addColumn<Steps>("steps");
        const ShortcutModifiers none;
        const ShortcutModifiers ctrl = ShortcutModifier::Control;
        const ShortcutModifiers alt = ShortcutModifier::Option;
        QTest::newRow("our chord's key, once") << Steps{post(kV), modifier(kCtrl, none, Origin::Modifier),
            press(kV, ctrl, Origin::OurChord), press(kV, ctrl, Origin::User)};
        QTest::newRow("two chords, two echoes") << Steps{post(kV), post(kV), press(kV, ctrl, Origin::OurChord),
            press(kV, ctrl, Origin::OurChord), press(kV, ctrl, Origin::User)};
        QTest::newRow("the user's key before our echo")
            << Steps{post(kV), press(kRight, none, Origin::User), press(kV, ctrl, Origin::OurChord)};
        QTest::newRow("an echo late, within its bound")
            << Steps{post(kV), wait(OwnKeyPresses::echoLifetimeMs - 1), press(kV, ctrl, Origin::OurChord)};
        QTest::newRow("an echo never heard expires")
            << Steps{post(kV), wait(OwnKeyPresses::echoLifetimeMs), press(kV, ctrl, Origin::User)};
        QTest::newRow("a watch made after the chord expects none")
            << Steps{post(kV), listen(), press(kV, ctrl, Origin::User, 1), press(kV, ctrl, Origin::OurChord, 0)};
        QTest::newRow("every watch hears the echo")
            << Steps{listen(), post(kV), press(kV, ctrl, Origin::OurChord, 1), press(kV, ctrl, Origin::OurChord, 0)};
        QTest::newRow("our shortcut with its modifiers") << Steps{press(kS, alt, Origin::OurShortcut)};
        QTest::newRow("our shortcut's key alone") << Steps{press(kS, none, Origin::User)};
        QTest::newRow("our shortcut's key with other modifiers")
            << Steps{press(kS, alt | ShortcutModifier::Shift, Origin::User), press(kJ, ctrl, Origin::User)};
        QTest::newRow("the hold key, a modifier") << Steps{modifier(kRightCtrl, none, Origin::HoldKey)};
        QTest::newRow("the hold key, not a modifier")
            << Steps{holdKey(kMenu), press(kMenu, none, Origin::HoldKey), press(kMenu, ctrl, Origin::HoldKey),
                   modifier(kRightCtrl, none, Origin::Modifier), holdKey(0), press(kMenu, none, Origin::User)};
        // Typed while our shortcuts hold the keyboard: it reached no application. Our chord's echo
        // and our shortcuts are still told as theirs.
        QTest::newRow("the keyboard held by us") << Steps{holdKeyboard(true), press(kRight, none, Origin::Held),
            modifier(kShift, none, Origin::Modifier), post(kV), press(kV, ctrl, Origin::OurChord),
            press(kS, alt, Origin::OurShortcut), holdKeyboard(false), press(kRight, none, Origin::User)};
        QTest::newRow("a modifier alone")
            << Steps{modifier(kAlt, none, Origin::Modifier), modifier(kShift, alt, Origin::Modifier)};
    }
    void classify()
    {
        QFETCH(Steps, steps);
        qint64 now = 1000;
        OwnKeyPresses own([&now] { return now; });
        own.setShortcutKeys({{kS, ShortcutModifier::Option}, {kJ, ShortcutModifier::Option}});
        own.setHoldKey(kRightCtrl);
        std::vector<std::unique_ptr<OwnKeyPresses::Listener>> listeners;
        listeners.push_back(own.listen());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            switch (step.kind) {
            case Step::Post:
                own.expectEchoes({step.code});
                break;
            case Step::Listen:
                listeners.push_back(own.listen());
                break;
            case Step::Wait:
                now += step.code;
                break;
            case Step::Hold:
                own.setKeyboardHeld(step.code != 0);
                break;
            case Step::SetHoldKey:
                own.setHoldKey(step.code);
                break;
            case Step::Press:
                QCOMPARE(listeners.at(size_t(step.listener))
                             ->classify(HeardKeyPress{step.code, step.modifiers, step.isModifier}),
                    step.expected);
                break;
            }
        }
    }

    // A watch that outlives the list of our keys takes every key for the user's.
    void listenerOutlivesItsOwner()
    {
        auto own = std::make_unique<OwnKeyPresses>();
        own->setShortcutKeys({{kS, ShortcutModifier::Option}});
        own->expectEchoes({kV});
        const std::unique_ptr<OwnKeyPresses::Listener> listener = own->listen();
        own.reset();
        QCOMPARE(listener->classify(HeardKeyPress{kS, ShortcutModifier::Option, false}), Origin::User);
        QCOMPARE(listener->classify(HeardKeyPress{kAlt, {}, true}), Origin::Modifier);
    }

    // The fakes echo our keys as the X server does: the chords' keys come back to the watches from
    // the event loop, and our shortcuts' and hold key's presses reach them too; none is typing.
    void fakesEchoOurKeys_data()
    {
        QTest::addColumn<KeySynthesizer::Chord>("chord");
        QTest::addColumn<bool>("terminal");
        QTest::newRow("copy") << KeySynthesizer::Chord::Copy << false;
        QTest::newRow("paste") << KeySynthesizer::Chord::Paste << false;
        QTest::newRow("paste in a terminal") << KeySynthesizer::Chord::Paste << true;
        QTest::newRow("line selection") << KeySynthesizer::Chord::SelectToLineStart << false;
    }
    void fakesEchoOurKeys()
    {
        QFETCH(KeySynthesizer::Chord, chord);
        QFETCH(bool, terminal);
        FakePlatform platform;
        FakeWindowSystem& windows = platform.fakeWindows();
        windows.addWindow(7, "Editor", "notes");
        std::deque<WindowSystem::UserMove> moves;
        const std::unique_ptr<QObject> watch = windows.watchUserMoves(
            [&moves](WindowSystem::UserMove move) { moves.push_back(move); });

        windows.echoesHeld = true; // a loaded machine: the echo comes long after the chord's end
        bool posted = false;
        platform.fakeKeys().sendChord(chord, terminal, 7, [&posted](KeySynthesizer::Result) { posted = true; });
        QTRY_VERIFY(posted);
        windows.typeKey();
        QCOMPARE(typed(moves), 1);
        windows.deliverEchoes();
        QCOMPARE(typed(moves), 1);

        // Our current-line key and the hold key (Menu here, no modifier) are ours; a combination
        // we do not hold is typing.
        FakeShortcutRegistry& shortcuts = platform.fakeShortcuts();
        shortcuts.define("fix", Shortcut(Qt::Key_S, ShortcutModifier::Option));
        int fixes = 0;
        shortcuts.onKeyDown("fix", [&fixes] { ++fixes; });
        shortcuts.tap(Shortcut(Qt::Key_S, ShortcutModifier::Option));
        QCOMPARE(fixes, 1);
        FakeHoldKeyMonitor& hold = platform.fakeHoldKeyMonitor();
        hold.setKey(0xff67);
        QVERIFY(hold.start());
        hold.pressHoldKey();
        hold.releaseHoldKey();
        QCOMPARE(typed(moves), 1);
        shortcuts.tap(Shortcut(Qt::Key_S, ShortcutModifier::Control));
        QCOMPARE(typed(moves), 2);
        hold.stop();
        hold.pressHoldKey();
        QCOMPARE(typed(moves), 3);
    }
};

QTEST_GUILESS_MAIN(TestOwnKeyPresses)
#include "tst_ownkeypresses.moc"
