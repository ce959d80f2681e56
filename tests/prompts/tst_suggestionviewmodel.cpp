/*
 * Each test builds a SuggestionViewModel over a new defaults file and a search text, then checks
 * the filtered titles, the selected index and the KeyOutcome that handleKey returns. The
 * data-driven rows pick a store, a search, a reply mode and a key sequence; the selected index
 * builds up over all the keys, but only the last key's outcome is compared. Without a stored list,
 * 24 prompts are offered, as the wrap-around rows show. No widgets are made, so the tests run
 * without a GUI.
 */
#include "UserDefaults.h"
#include "SuggestionViewModel.h"
#include "UserPromptsManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The picker's list model and its keyboard: filtering, wrap-around (also on empty lists) and
// what Return, Escape and the arrows do.
class TestSuggestionViewModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the files inside the one temporary folder, d1.conf, d2.conf and so on, so no test
    // reads another's settings.
    int m_files = 0;

    // A defaults file holding the given prompts; an empty optional stores nothing (built-ins).
    std::unique_ptr<UserDefaults> defaultsWith(const std::optional<QList<UserPrompt>>& prompts)
    {
        auto defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("d%1.conf").arg(++m_files)));
        if (prompts)
            defaults->setString(UserPromptsManager::promptsKey, QString::fromUtf8(UserPrompt::encodeList(*prompts)));
        return defaults;
    }

private slots:
    // The "empty" row's titles column is not used; filter compares it against the full suggestions
    // instead.
    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("empty shows all") << "" << QStringList();
        // Matching ignores case: "TRANSLATE" finds the eight translate prompts, in the order they
        // are offered.
        QTest::newRow("upper case") << "TRANSLATE"
                                    << QStringList{"Translate to English", "Translate to Chinese",
                                           "Translate to German", "Translate to Spanish", "Translate to French",
                                           "Translate to Italian", "Translate to Portuguese", "Translate to Japanese"};
        // Matches may start inside a title and span words: "more s" is found inside "Make More
        // Selling".
        QTest::newRow("inner words") << "more s" << QStringList{"Make More Selling"};
        QTest::newRow("no match") << "xyzzy" << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, titles);
        auto defaults = defaultsWith(std::nullopt);
        SuggestionViewModel model(*defaults, search);
        if (search.isEmpty())
            QCOMPARE(model.filteredSuggestions(), model.suggestions());
        else
            QCOMPARE(model.filteredSuggestions(), titles);
    }

    // The search spells the accent as E plus a combining acute while the title uses the
    // precomposed é; only the accented title must match, and "Resume" must not.
    void filterComparesCanonicalForms()
    {
        auto defaults = defaultsWith(QList<UserPrompt>{
            UserPrompt(QString::fromUtf8("R\u00e9sum\u00e9 Mail"), "x", "flag"), UserPrompt("Resume", "y", "flag")});
        SuggestionViewModel model(*defaults, QString::fromUtf8("RE\u0301SUM"));
        QCOMPARE(model.filteredSuggestions(), QStringList{QString::fromUtf8("R\u00e9sum\u00e9 Mail")});
    }

    void keys_data()
    {
        // "builtins" stores nothing, "empty" stores an empty list and "duplicates" stores two
        // prompts titled "Same".
        QTest::addColumn<QString>("store"); // "builtins", "empty", "duplicates"
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("replyMode");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("index");     // selectedIndex afterwards
        QTest::addColumn<bool>("consumed"); // of the last key
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("instruction"); // "-": none
        using K = QList<int>;
        const QString grammar = UserPrompt::defaultPrompts().first().description;
        QTest::newRow("return runs the first prompt")
            << "builtins"
            << "" << false << K{Qt::Key_Return} << 0 << true << true << grammar;
        QTest::newRow("enter too") << "builtins"
                                   << "" << false << K{Qt::Key_Enter} << 0 << true << true << grammar;
        // From index 0, twenty-four Downs come back to 0, so the list has 24 rows; Up from the
        // first row goes to 23.
        QTest::newRow("down 24 times wraps") << "builtins"
                                             << "" << false << K(24, Qt::Key_Down) << 0 << true << false << "-";
        QTest::newRow("up from first") << "builtins"
                                       << "" << false << K{Qt::Key_Up} << 23 << true << false << "-";
        QTest::newRow("up then return") << "builtins"
                                        << "" << false << K{Qt::Key_Up, Qt::Key_Return} << 23 << true << true
                                        << UserPrompt::defaultPrompts().last().description;
        // With "translate" two Downs go from 0 to 2, counted within the filtered rows.
        QTest::newRow("down in filtered list")
            << "builtins"
            << "translate" << false << K{Qt::Key_Down, Qt::Key_Down} << 2 << true << false << "-";
        QTest::newRow("no match: down") << "builtins"
                                        << "xyzzy" << false << K{Qt::Key_Down} << 0 << true << false << "-";
        QTest::newRow("no match: up") << "builtins"
                                      << "xyzzy" << false << K{Qt::Key_Up} << 0 << true << false << "-";
        // When nothing matches, Return runs the typed search text itself as the instruction.
        QTest::newRow("no match: typed text runs")
            << "builtins"
            << "xyzzy" << false << K{Qt::Key_Return} << 0 << true << true << "xyzzy";
        QTest::newRow("empty store: arrows") << "empty"
                                             << "" << false << K{Qt::Key_Up, Qt::Key_Down} << 0 << true << false << "-";
        // With an empty store and an empty search, Return closes and gives an empty instruction,
        // not none.
        QTest::newRow("empty store: empty instruction") << "empty"
                                                        << "" << false << K{Qt::Key_Return} << 0 << true << true << "";
        // Down selects the second "Same", yet Return runs "first", the instruction of the first
        // prompt with that title.
        QTest::newRow("duplicate titles run the first")
            << "duplicates"
            << "" << false << K{Qt::Key_Down, Qt::Key_Return} << 1 << true << true << "first";
        QTest::newRow("escape closes") << "builtins"
                                       << "" << false << K{Qt::Key_Escape} << 0 << true << true << "-";
        QTest::newRow("letters pass") << "builtins"
                                      << "" << false << K{Qt::Key_A} << 0 << false << false << "-";
        // End is not consumed and leaves the selection at 1 from the Down before it.
        QTest::newRow("home and end edit the field's text")
            << "builtins"
            << "" << false << K{Qt::Key_Down, Qt::Key_End} << 1 << false << false << "-";
        // Page Up stops at row 0 rather than wrapping like Up does.
        QTest::newRow("page up stops at the first row")
            << "builtins"
            << "" << false << K{Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageUp} << 0 << true << false << "-";
        QTest::newRow("page down on a search that matches nothing")
            << "builtins"
            << "xyzzy" << false << K{Qt::Key_PageDown} << 0 << true << false << "-";
        QTest::newRow("tab passes") << "builtins"
                                    << "" << false << K{Qt::Key_Tab} << 0 << false << false << "-";
        QTest::newRow("left passes") << "builtins"
                                     << "" << false << K{Qt::Key_Left} << 0 << false << false << "-";
        // In reply mode Return and the arrows pass through and only Escape is consumed.
        QTest::newRow("reply: return passes") << "builtins"
                                              << "" << true << K{Qt::Key_Return} << 0 << false << false << "-";
        QTest::newRow("reply: down passes") << "builtins"
                                            << "" << true << K{Qt::Key_Down} << 0 << false << false << "-";
        QTest::newRow("reply: escape closes") << "builtins"
                                              << "" << true << K{Qt::Key_Escape} << 0 << true << true << "-";
    }

    // Keys go in order; only the last outcome is kept for the checks.
    void keys()
    {
        QFETCH(QString, store);
        QFETCH(QString, search);
        QFETCH(bool, replyMode);
        QFETCH(QList<int>, keys);
        QFETCH(int, index);
        QFETCH(bool, consumed);
        QFETCH(bool, close);
        QFETCH(QString, instruction);
        std::optional<QList<UserPrompt>> prompts;
        // "builtins" leaves prompts unset, so no list is stored.
        if (store == "empty")
            prompts = QList<UserPrompt>{};
        else if (store == "duplicates")
            prompts = QList<UserPrompt>{UserPrompt("Same", "first", "flag"), UserPrompt("Same", "second", "bolt")};
        auto defaults = defaultsWith(prompts);
        SuggestionViewModel model(*defaults, search);
        SuggestionViewModel::KeyOutcome outcome;
        for (int key : keys)
            outcome = model.handleKey(key, replyMode, search);
        QCOMPARE(model.selectedIndex(), index);
        QCOMPARE(outcome.consumed, consumed);
        QCOMPARE(outcome.close, close);
        // value_or turns "no instruction" into "-", matching the data's marker.
        QCOMPARE(outcome.instruction.value_or("-"), instruction);
    }

    // The prompts are cleared after the model was built with one selected; Return is consumed but
    // neither closes nor runs anything.
    void returnOnAPromptThatWentAwayDoesNothing()
    {
        auto defaults = defaultsWith(std::nullopt);
        SuggestionViewModel model(*defaults, {});
        model.userPromptsManager().setUserPrompts({});
        const auto outcome = model.handleKey(Qt::Key_Return, false, {});
        QVERIFY(outcome.consumed);
        QVERIFY(!outcome.close);
        QVERIFY(!outcome.instruction);
    }

    // setSelectedIndex and the first moveDown each emit the scroll signal; setSearchText and the
    // moveDown on the empty filtered list emit none, giving 2.
    void everyAssignmentAsksForScroll()
    {
        auto defaults = defaultsWith(std::nullopt);
        SuggestionViewModel model(*defaults, {});
        QSignalSpy scroll(&model, &SuggestionViewModel::scrollToSelectedIndex);
        model.setSelectedIndex(0); // unchanged value still scrolls
        model.moveDown();
        model.setSearchText("xyzzy");
        model.moveDown(); // empty list: no assignment
        QCOMPARE(scroll.count(), 2);
    }
};

// A main without a GUI application, enough for the model and its signals.
QTEST_GUILESS_MAIN(TestSuggestionViewModel)
#include "tst_suggestionviewmodel.moc"
