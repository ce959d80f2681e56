/*
 * Tests the PracticeShortcuts matchers and readers without a window. keyDown builds a
 * LocalKeyEvent from a key and modifiers and leaves its type at the default. Each data row pairs a
 * stored symbol array with a key press. The prompt matcher accepts extra modifiers, while the
 * voice matcher needs exactly the stored ones. The last test reads the stored arrays from private
 * defaults and turns them into keycap labels.
 */
#include "PracticeShortcuts.h"
#include "TemporaryDefaults.h"

#include <QTest>

// Which key events of our own window count as the practice shortcuts, and what the pages read
// from the stored arrays.
class TestPracticeShortcuts : public QObject {
    Q_OBJECT

    static LocalKeyEvent keyDown(int key, ShortcutModifiers modifiers)
    {
        // The type is not set here. promptShortcut makes its key-up case by changing only this
        // field, so the default type must be one the matchers accept.
        LocalKeyEvent event;
        event.key = key;
        event.modifiers = modifiers;
        return event;
    }

private slots:
    void promptShortcut_data()
    {
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("matches");

        // The modifier columns hold ShortcutModifier values as ints, which
        // ShortcutModifiers::fromInt turns back. Option, not Qt::AltModifier, is what pairs with
        // "⌥" here.
        const int alt = int(ShortcutModifier::Option);
        const int shift = int(ShortcutModifier::Shift);
        const QStringList altJ{"⌥", "J"};
        QTest::newRow("Alt+J") << altJ << int(Qt::Key_J) << alt << true;
        // The prompt matcher only needs the stored modifiers to be held: Option plus Shift still
        // matches Alt+J. The voice rows refuse the same extra Shift.
        QTest::newRow("more modifiers do not matter") << altJ << int(Qt::Key_J) << (alt | shift) << true;
        QTest::newRow("J alone") << altJ << int(Qt::Key_J) << 0 << false;
        QTest::newRow("another key") << altJ << int(Qt::Key_K) << alt << false;
        QTest::newRow("Alt+M") << QStringList{"⌥", "M"} << int(Qt::Key_M) << alt << true;
        // The key name is read without regard to case, so "Space" and "SPACE" both match
        // Qt::Key_Space.
        QTest::newRow("named key, any spelling") << QStringList{"⌥", "Space"} << int(Qt::Key_Space) << alt << true;
        QTest::newRow("canonical spelling") << QStringList{"⌥", "SPACE"} << int(Qt::Key_Space) << alt << true;
        // An empty array and an unknown key name never match, whatever is pressed.
        QTest::newRow("empty never") << QStringList{} << int(Qt::Key_J) << alt << false;
        QTest::newRow("unknown key never") << QStringList{"⌥", "nope"} << int(Qt::Key_J) << alt << false;
        // Read as the shell reads the stored array.
        QTest::newRow("stored key first") << QStringList{"J", "⌥"} << int(Qt::Key_J) << alt << true;
        // Here both the key and the modifiers line up, yet there is no match: the array is read
        // the way the shell reads it.
        QTest::newRow("a key the shell never grabs for it")
            << QStringList{"⌥", "←"} << int(Qt::Key_Left) << alt << false;
    }

    void promptShortcut()
    {
        QFETCH(QStringList, symbols);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, matches);
        // fromInt turns the row's int back into the modifier set the matchers take.
        const LocalKeyEvent event = keyDown(key, ShortcutModifiers::fromInt(modifiers));
        QCOMPARE(PracticeShortcuts::matchesPromptShortcut(event, symbols), matches);
        // The same press as a key-up never matches, in every row, including the rows that expect a
        // match.
        LocalKeyEvent up = event;
        up.type = LocalKeyEvent::Type::KeyUp;
        QVERIFY(!PracticeShortcuts::matchesPromptShortcut(up, symbols));
    }

    void voiceShortcut_data()
    {
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("matches");

        const int alt = int(ShortcutModifier::Option);
        const int shift = int(ShortcutModifier::Shift);
        QTest::newRow("Alt+Space") << QStringList{"⌥", "Space"} << int(Qt::Key_Space) << alt << true;
        QTest::newRow("stored key first") << QStringList{"Space", "⌥"} << int(Qt::Key_Space) << alt << true;
        QTest::newRow("exactly its modifiers")
            << QStringList{"⌥", "Space"} << int(Qt::Key_Space) << (alt | shift) << false;
        // The hold-key array {"fn"} has no key to press, so a bare Ctrl press is no voice
        // shortcut.
        QTest::newRow("hold key array") << QStringList{"fn"} << int(Qt::Key_Control) << 0 << false;
        // An array of modifiers only has no main key, so no press matches it.
        QTest::newRow("modifiers only") << QStringList{"⌘", "⌥"} << int(Qt::Key_1) << alt << false;
        QTest::newRow("a key the shell never grabs for it") << QStringList{"⌥", "5"} << int(Qt::Key_5) << alt << false;
        // The Command modifier with "tab" in lower case still matches Qt::Key_Tab.
        QTest::newRow("Command and Tab, any case")
            << QStringList{"⌘", "tab"} << int(Qt::Key_Tab) << int(ShortcutModifier::Command) << true;
    }

    void voiceShortcut()
    {
        QFETCH(QStringList, symbols);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, matches);
        QCOMPARE(PracticeShortcuts::matchesVoiceShortcut(keyDown(key, ShortcutModifiers::fromInt(modifiers)), symbols),
            matches);
    }

    void storedArraysAndTheirKeycaps()
    {
        // With nothing stored, the readers fall back to {"⌥", "J"} for the prompt and {"fn"} for
        // the voice shortcut.
        TemporaryDefaults defaults(TemporaryDefaults::Scope::Private);
        QCOMPARE(PracticeShortcuts::promptShortcut(*defaults), (QStringList{"⌥", "J"}));
        QCOMPARE(PracticeShortcuts::voiceShortcut(*defaults), QStringList{"fn"});
        // A string is not an array, so the reader ignores it and returns the default.
        defaults->setString("customShortcut", "⌥J"); // not an array: the default
        QCOMPARE(PracticeShortcuts::promptShortcut(*defaults), (QStringList{"⌥", "J"}));
        // An empty array is returned as it is, not replaced by the default.
        defaults->setStringArray("customShortcut", {});
        QCOMPARE(PracticeShortcuts::promptShortcut(*defaults), QStringList{});
        defaults->setStringArray("voiceShortcut", {"⌃", "⌥", "SPACE"});
        QCOMPARE(PracticeShortcuts::voiceShortcut(*defaults), (QStringList{"⌃", "⌥", "SPACE"}));

        // Each symbol becomes a keycap name, and the second argument is not used when the array
        // has real keys.
        QCOMPARE(PracticeShortcuts::keycapLabels({"⌃", "⌥", "SPACE"}, "Right Ctrl"),
            (QStringList{"Ctrl", "Alt", "Space"}));
        // {"fn"} shows the second argument in place of a keycap.
        QCOMPARE(PracticeShortcuts::keycapLabels({"fn"}, "Right Ctrl"), QStringList{"Right Ctrl"});
    }
};

QTEST_MAIN(TestPracticeShortcuts)
#include "tst_practiceshortcuts.moc"
