/*
 * Checks the ShortcutSymbols functions that turn stored symbol arrays into shortcuts and back.
 * Each check row ties three things to one expected ArrayProblem: the verdict of check, whether
 * shortcutFromArray yields a shortcut, and whether problemText has a message. The other tests
 * cover single tokens read through keyForToken, the array to shortcut to array round trip with its
 * display text, the keysyms of Qt keys, and the two table walkers reading back what
 * shortcutToArray writes. Each _data function feeds the slot of the same name.
 */
#include "ShortcutSymbols.h"

#include <QTest>

using namespace ShortcutSymbols;
// Registering ArrayProblem lets it serve as a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(ShortcutSymbols::ArrayProblem)

// The stored form of shortcuts: what the recorders write must be what the readers accept.
class TestShortcutSymbols : public QObject {
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<ArrayProblem>("problem");
        QTest::newRow("modifier and letter") << QStringList{"⌥", "S"} << ArrayProblem::Valid;
        QTest::newRow("four modifiers") << QStringList{"⌃", "⌥", "⇧", "⌘", "k"} << ArrayProblem::Valid;
        // Position does not matter: a modifier after the key is still valid, and roundTrip shows
        // the written form putting modifiers first.
        QTest::newRow("modifier after key") << QStringList{"J", "⌥"} << ArrayProblem::Valid;
        QTest::newRow("named key any case") << QStringList{"⌃", "sPaCe"} << ArrayProblem::Valid;
        QTest::newRow("function key") << QStringList{"⌥", "f12"} << ArrayProblem::Valid;
        // A lone fn is valid for check, yet the check slot expects no shortcut from it, because
        // isFnArray is excluded there.
        QTest::newRow("fn alone") << QStringList{"fn"} << ArrayProblem::Valid;
        QTest::newRow("empty") << QStringList{} << ArrayProblem::Empty;
        QTest::newRow("modifiers only") << QStringList{"⌘", "⇧"} << ArrayProblem::NoKey;
        QTest::newRow("bare letter") << QStringList{"K"} << ArrayProblem::NoModifier;
        QTest::newRow("two keys") << QStringList{"⌥", "A", "B"} << ArrayProblem::SeveralKeys;
        QTest::newRow("unknown symbol") << QStringList{"⌥", "?"} << ArrayProblem::UnknownSymbol;
        // fn is accepted only on its own; next to a modifier it counts as an unknown symbol rather
        // than a key.
        QTest::newRow("fn with modifier") << QStringList{"⌥", "fn"} << ArrayProblem::UnknownSymbol;
        // The characters of a key name given one per element are separate keys, not F12.
        QTest::newRow("letters of a key name") << QStringList{"⌃", "F", "1", "2"} << ArrayProblem::SeveralKeys;
    }
    void check()
    {
        QFETCH(QStringList, symbols);
        QFETCH(ArrayProblem, problem);
        QCOMPARE(ShortcutSymbols::check(symbols), problem);
        // A shortcut comes back exactly when the array is Valid and is not an fn array.
        QCOMPARE(shortcutFromArray(symbols).has_value(), problem == ArrayProblem::Valid && !isFnArray(symbols));
        // problemText must be empty for Valid and non-empty for every other problem.
        QCOMPARE(problemText(problem).isEmpty(), problem == ArrayProblem::Valid);
    }

    void tokensReadInAnySpelling_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("key");
        QTest::newRow("a") << "a" << int(Qt::Key_A);
        QTest::newRow("A") << "A" << int(Qt::Key_A);
        QTest::newRow("space") << "space" << int(Qt::Key_Space);
        QTest::newRow("Space") << "Space" << int(Qt::Key_Space);
        QTest::newRow("TAB") << "TAB" << int(Qt::Key_Tab);
        QTest::newRow("tab glyph") << "⇥" << int(Qt::Key_Tab);
        QTest::newRow("return") << "return" << int(Qt::Key_Return);
        QTest::newRow("Enter") << "Enter" << int(Qt::Key_Return);
        QTest::newRow("return glyph") << "↩" << int(Qt::Key_Return);
        QTest::newRow("Esc") << "Esc" << int(Qt::Key_Escape);
        QTest::newRow("escape") << "escape" << int(Qt::Key_Escape);
        QTest::newRow("backspace glyph") << "⌫" << int(Qt::Key_Backspace);
        QTest::newRow("left") << "left" << int(Qt::Key_Left);
        QTest::newRow("left glyph") << "←" << int(Qt::Key_Left);
        QTest::newRow("f5") << "f5" << int(Qt::Key_F5);
        QTest::newRow("slash") << "/" << int(Qt::Key_Slash);
        // value_or(0) turns "no key" into 0, so this row and the three after it expect keyForToken
        // to give nothing for a modifier, fn, an empty token and an unknown symbol.
        QTest::newRow("modifier is no key") << "⌘" << 0;
        QTest::newRow("fn is no key") << "fn" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("question mark") << "?" << 0;
    }
    void tokensReadInAnySpelling()
    {
        QFETCH(QString, token);
        QFETCH(int, key);
        QCOMPARE(keyForToken(token).value_or(0), key);
    }

    // Array -> shortcut -> array gives whole canonical tokens, and reading those gives the same shortcut.
    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("display");
        QTest::newRow("lower-case letter") << QStringList{"⌥", "j"} << QStringList{"⌥", "J"} << "Alt+J";
        // The written form puts modifiers in a fixed order, ⌃ ⌥ ⇧ ⌘, followed by the key, with
        // letters upper-cased.
        QTest::newRow("modifier order") << QStringList{"k", "⌘", "⇧", "⌥", "⌃"} << QStringList{"⌃", "⌥", "⇧", "⌘", "K"}
                                        << "Ctrl+Alt+Shift+Super+K";
        QTest::newRow("space") << QStringList{"⌃", "space"} << QStringList{"⌃", "SPACE"} << "Ctrl+Space";
        QTest::newRow("return") << QStringList{"⌥", "Return"} << QStringList{"⌥", "↩"} << "Alt+Return";
        QTest::newRow("function key stays whole") << QStringList{"⌃", "f12"} << QStringList{"⌃", "F12"} << "Ctrl+F12";
        QTest::newRow("arrow") << QStringList{"⇧", "left"} << QStringList{"⇧", "←"} << "Shift+Left";
        QTest::newRow("punctuation") << QStringList{"⌘", "/"} << QStringList{"⌘", "/"} << "Super+/";
    }
    void roundTrip()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, written);
        QFETCH(QString, display);
        const std::optional<Shortcut> shortcut = shortcutFromArray(input);
        QVERIFY(shortcut);
        QCOMPARE(shortcutToArray(*shortcut), written);
        // Reading the written tokens again must give the same optional shortcut, so the canonical
        // form loses nothing.
        QCOMPARE(shortcutFromArray(written), shortcut);
        QCOMPARE(displayText(*shortcut), display);
    }

    void keysyms_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("keysym");
        QTest::newRow("letter is the unshifted keysym") << int(Qt::Key_S) << quint32(0x73);
        QTest::newRow("digit") << int(Qt::Key_7) << quint32(0x37);
        QTest::newRow("bracket") << int(Qt::Key_BracketLeft) << quint32(0x5b);
        QTest::newRow("return") << int(Qt::Key_Return) << quint32(0xff0d);
        QTest::newRow("F1") << int(Qt::Key_F1) << quint32(0xffbe);
        QTest::newRow("down") << int(Qt::Key_Down) << quint32(0xff54);
        // A key with no keysym entry reads as 0.
        QTest::newRow("unknown") << int(Qt::Key_Exclam) << quint32(0);
    }
    void keysyms()
    {
        QFETCH(int, key);
        QFETCH(quint32, keysym);
        QCOMPARE(keysymForKey(key), keysym);
    }

    // The two readers: every key they know must come back from what the writer stores for it.
    void readersTakeBackWhatIsWritten()
    {
        // Both table sizes are fixed here, so adding or dropping a token must change these counts
        // too.
        QCOMPARE(promptPickerTokens().size(), 50);
        QCOMPARE(pushToTalkTokens().size(), 34);
        for (const QString& token : pushToTalkTokens()) {
            // Each token is walked behind ⌥ so the array has a modifier; the key found is written
            // back with Option through shortcutToArray and walked again, and QVERIFY2 names any
            // token the walker did not take.
            const TableWalk walk = walkPushToTalkArray({"⌥", token});
            QVERIFY2(walk.key, qPrintable(token));
            QCOMPARE(walkPushToTalkArray(shortcutToArray(Shortcut(*walk.key, ShortcutModifier::Option))).key, walk.key);
        }
        for (const QString& token : promptPickerTokens()) {
            const TableWalk walk = walkPromptPickerArray({"⌥", token});
            QVERIFY2(walk.key, qPrintable(token));
            QCOMPARE(walkPromptPickerArray(shortcutToArray(Shortcut(*walk.key, ShortcutModifier::Option))).key,
                walk.key);
        }
    }
};

// The tests need no GUI, so they run under a core application.
QTEST_GUILESS_MAIN(TestShortcutSymbols)
#include "tst_shortcutsymbols.moc"
