/*
 * Drives the referral and profile onboarding pages as standalone widgets, through clicks and typed
 * keys, and checks what each page enables, stores in the fixture's defaults and sends to the
 * fixture's analytics. Each test gets a fresh OnboardingFixture from init. page() builds the page
 * on that fixture's services, with a forward callback that counts moves in m_moves. Outcomes are
 * read only after Continue is pressed, so a zero move count with an empty analytics log means the
 * page refused to go on.
 */
#include "OnboardingFixture.h"

#include "LanguageListView.h"
#include "LanguagePickerStep.h"
#include "OnboardingButton.h"
#include "ReferralSourceStep.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// The referral question and the profile page on their own, as the user drives them.
class TestOnboardingPages : public QObject {
    Q_OBJECT

    std::unique_ptr<OnboardingFixture> m_fixture;
    // Counts calls of the forward callback installed by page(); init resets it so no test row
    // inherits moves from another.
    int m_moves = 0;

    // Builds a page of the given type on the current fixture's services and wires its forward
    // callback to m_moves, with a back callback that does nothing. The caller owns the result, and
    // init must have run first or m_fixture is null.
    template <typename Page>
    std::unique_ptr<Page> page()
    {
        auto made = std::make_unique<Page>(m_fixture->services);
        made->setNavigation([this] { ++m_moves; }, [] {});
        made->resize(440, 440);
        // Shown at a fixed size so that child visibility checks, such as the Other field's,
        // reflect the page's own logic rather than a hidden parent.
        made->show();
        return made;
    }

private slots:
    // Runs before every test function and every data row, so defaults, analytics and the move
    // count never carry over between rows.
    void init()
    {
        m_fixture = std::make_unique<OnboardingFixture>();
        m_moves = 0;
    }

    // An empty expected source means Continue must stay disabled and nothing may be recorded:
    // Other with only three blanks sends nothing, while Other with blanks around text sends it
    // with the blanks kept.
    void referral_data()
    {
        QTest::addColumn<QStringList>("choices"); // tapped in order
        QTest::addColumn<QString>("typed");       // into "Other", when it shows
        QTest::addColumn<QString>("sent");        // empty: Continue stays off
        QTest::newRow("a fixed answer") << QStringList{"Google"} << QString() << "Google";
        QTest::newRow("parentheses as written") << QStringList{"X (Twitter)"} << QString() << "X (Twitter)";
        QTest::newRow("other, blanks kept") << QStringList{"Other"} << "  a friend  "
                                            << "  a friend  ";
        QTest::newRow("other, only blanks") << QStringList{"Other"} << "   " << QString();
        QTest::newRow("other left for another") << QStringList{"Other", "Reddit"} << "a friend"
                                                << "Reddit";
        QTest::newRow("nothing chosen") << QStringList{} << QString() << QString();
    }
    void referral()
    {
        QFETCH(QStringList, choices);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        auto step = page<ReferralSourceStep>();
        for (const QString& choice : choices) {
            step->answerButton(choice)->click();
            // After each tap the Other field shows exactly when the tapped answer is Other, so
            // tapping Reddit after Other hides it again.
            QCOMPARE(step->otherField()->isVisible(), choice == "Other");
            // Typing is skipped for empty text so rows with nothing typed leave the field
            // untouched.
            if (choice == "Other" && !typed.isEmpty())
                QTest::keyClicks(step->otherField(), typed);
        }
        QCOMPARE(step->continueButton()->isEnabled(), !sent.isEmpty());
        // Clicked even when disabled, to prove a disabled Continue neither moves nor records.
        step->continueButton()->click();
        if (sent.isEmpty()) {
            QCOMPARE(m_moves, 0);
            QVERIFY(m_fixture->analytics.calls.isEmpty());
            return;
        }
        QCOMPARE(m_moves, 1);
        const auto& calls = m_fixture->analytics.calls;
        // A sent answer makes exactly two calls in this order: an identify as user-1 carrying the
        // source and a date, then the named event whose only property is the source.
        QCOMPARE(m_fixture->analytics.names(), (QStringList{"$identify", "Referral Source Selected"}));
        QCOMPARE(m_fixture->analytics.identifiedAs, QString("user-1"));
        QCOMPARE(calls[0].properties.value("referral_source").toString(), sent);
        // The date must be a UTC timestamp to whole seconds ending in Z, with no fraction or
        // offset.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(calls[0].properties.value("referral_date").toString())
                    .hasMatch());
        QCOMPARE(calls[1].properties, (QVariantMap{{"source", sent}}));
    }

    // The text typed for "Other" waits while another answer is chosen.
    void otherTextIsKept()
    {
        auto step = page<ReferralSourceStep>();
        step->answerButton("Other")->click();
        QTest::keyClicks(step->otherField(), "podcast");
        step->answerButton("Reddit")->click();
        QVERIFY(!step->otherField()->isVisible());
        // Reddit alone allows continuing even though the hidden Other field still holds text.
        QVERIFY(step->canContinue());
        step->answerButton("Other")->click();
        QCOMPARE(step->otherField()->text(), QString("podcast"));
    }

    // Both names and a language are needed; a blank counts as a name.
    void profileCanContinue()
    {
        auto step = page<LanguagePickerStep>();
        // The page opens with English already chosen and the add control labelled as a bare plus.
        QCOMPARE(step->selectedLanguages(), QStringList{"English"});
        QCOMPARE(step->addButton()->text(), QString("+"));
        QVERIFY(!step->continueButton()->isEnabled());
        // A single space passes as a first name, so the check is for non-empty text, not trimmed
        // text.
        QTest::keyClicks(step->firstNameField(), " ");
        QTest::keyClicks(step->lastNameField(), "Lovelace");
        QVERIFY(step->continueButton()->isEnabled());
        step->removeLanguage("English");
        QVERIFY(!step->continueButton()->isEnabled());
        QCOMPARE(step->addButton()->text(), QString("+ Add new language"));
    }

    // Up to five names, each once, in the order chosen; the add control goes at five, as the
    // heading says.
    void languagesAddedAndRemoved()
    {
        auto step = page<LanguagePickerStep>();
        // The repeated German is ignored and Thai, a sixth name counting English, is refused.
        for (const char* name : {"German", "German", "French", "Polish", "Welsh", "Thai"})
            step->addLanguage(name);
        QCOMPARE(step->selectedLanguages(), (QStringList{"English", "German", "French", "Polish", "Welsh"}));
        QVERIFY(!step->addButton()->isVisible());
        // The heading names the limit the page keeps.
        QStringList headings;
        // Every label starting with the heading text is collected, so a second or altered heading
        // fails the comparison.
        for (const QLabel* label : step->findChildren<QLabel*>())
            if (label->text().startsWith("Languages you will speak"))
                headings << label->text();
        QCOMPARE(headings, QStringList{"Languages you will speak and transcribe (up to 5)"});
        step->removeLanguage("French");
        // Removing a name that was never chosen leaves the list unchanged.
        step->removeLanguage("Klingon");
        QCOMPARE(step->selectedLanguages(), (QStringList{"English", "German", "Polish", "Welsh"}));
        QVERIFY(step->addButton()->isVisible());

        QTest::keyClicks(step->firstNameField(), "Ada");
        QTest::keyClicks(step->lastNameField(), "Lovelace");
        step->continueButton()->click();
        QCOMPARE(m_moves, 1);
        QCOMPARE(m_fixture->defaults->stringArray("user_preferred_languages"),
            (QStringList{"English", "German", "Polish", "Welsh"}));
        QCOMPARE(m_fixture->analytics.names(), QStringList{"$identify"});
        QCOMPARE(m_fixture->analytics.calls[0].properties,
            (QVariantMap{{"first_name", "Ada"}, {"last_name", "Lovelace"},
                {"preferred_languages", QStringList{"English", "German", "Polish", "Welsh"}}}));
    }

    // The chooser: every language not chosen, sorted by name, searched by name only.
    void chooser()
    {
        // Static catalogue of 100 pairs whose second member is the display name, in display-name
        // order.
        const auto all = LanguagePickerStep::chooserLanguages();
        QCOMPARE(all.size(), 100);
        QStringList names;
        for (const auto& language : all)
            names << language.second;
        QCOMPARE(names.mid(0, 3), (QStringList{"Afrikaans", "Albanian", "Amharic"}));
        QCOMPARE(names.mid(97), (QStringList{"Welsh", "Yiddish", "Yoruba"}));
        // A name that is a prefix of another sorts before it, as Malay before Malayalam.
        QVERIFY(names.indexOf("Malagasy") < names.indexOf("Malay"));
        QVERIFY(names.indexOf("Malay") < names.indexOf("Malayalam"));
        QVERIFY(names.indexOf("Haitian Creole") < names.indexOf("Hausa"));

        auto step = page<LanguagePickerStep>();
        step->addButton()->click();
        LanguageListView* list = step->chooser();
        QVERIFY(list);
        // The chooser offers the catalogue minus the chosen English, so 99 entries.
        QCOMPARE(list->filteredLanguages().size(), 99);
        QVERIFY(!list->filteredLanguages().contains("English"));
        // Search ignores case: SPAN matches Spanish alone.
        QTest::keyClicks(list->searchField(), "SPAN");
        QCOMPARE(list->filteredLanguages(), QStringList{"Spanish"});
        list->searchField()->clear();
        // Matches come from the names alone: Portuguese contains es and stays, Spanish does not,
        // and rows that do not match, such as German, are hidden.
        QTest::keyClicks(list->searchField(), "es");
        QVERIFY(list->filteredLanguages().contains("Portuguese"));
        QVERIFY(!list->filteredLanguages().contains("Spanish"));
        QVERIFY(list->rowFor("Portuguese")->isVisible());
        QVERIFY(!list->rowFor("German")->isVisible());

        // Picking a row appends that language after those already chosen and closes the chooser,
        // which is only checked with QTRY because the close may not be immediate.
        list->rowFor("Portuguese")->click();
        QTRY_VERIFY(!step->chooser());
        QCOMPARE(step->selectedLanguages(), (QStringList{"English", "Portuguese"}));

        step->addButton()->click();
        // Escape closes the chooser without adding anything.
        QTest::keyClick(step->chooser()->searchField(), Qt::Key_Escape); // as "Done"
        QTRY_VERIFY(!step->chooser());
        QCOMPARE(step->selectedLanguages(), (QStringList{"English", "Portuguese"}));
    }
};

QTEST_MAIN(TestOnboardingPages)
#include "tst_onboardingpages.moc"
