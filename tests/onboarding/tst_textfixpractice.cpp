/*
 * Drives TextFixPractice end to end through Qt Test. init builds a fresh fix road, page and host
 * for each case, with the road first because the page is constructed over it, and cleanup releases
 * them in the reverse order. Most cases go through selectAndPress: it waits for the practice box
 * to take focus, selects a range of TextFixPractice::sampleText and sends the prompt shortcut to
 * the window. They then check the picker the road opened, the box's text, the page's labels and
 * buttons, and the analytics events. Data-driven rows cover keys typed into the picker, blanks at
 * the selection's edges, failed fixes and where the picker is placed.
 */
#include "PracticeTestSupport.h"

#include "OnboardingButton.h"
#include "SearchFieldView.h"
#include "TextFixPractice.h"

#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

// The text-fix practice page with the real picker and fix request against the stand-in: the
// prompt shortcut in our own window opens the picker above the selected words, the answer
// replaces them in the box, and a failed fix says why and leaves the text alone.
class TestTextFixPractice : public PracticeTest::PageTest {
    Q_OBJECT

    std::unique_ptr<PracticeFixRoad> m_road;
    // Raw pointer: the page is handed to m_host in init, and cleanup resets only m_host and
    // m_road.
    TextFixPractice* m_page = nullptr;
    // Counts calls of the next callback installed in init. It is zeroed per case, so one click of
    // Next must give exactly 1.
    int m_nextCalls = 0;

    PracticeTextView* box() { return m_page->textView(); }

    void selectAndPress(const PracticeRange& range)
    {
        // The box can only take focus once the host window is active, which may come after
        // showAndActivate returns. QTRY_VERIFY polls until then, before the selection is made.
        QTRY_VERIFY(box()->hasFocus());
        box()->select(range);
        // The shortcut goes to the window, not to the box, so the page has to catch it at window
        // level.
        PracticeTest::pressPromptShortcut(window());
    }

private slots:
    void initTestCase() { startStandin(); }

    void init()
    {
        QVERIFY(startCase());
        // Built before the page, which takes *m_road by reference in its constructor and reaches
        // the picker through it.
        m_road = PracticeTest::fixRoad(**m_defaults, *m_platform, &m_analytics);
        m_host = std::make_unique<PracticeTest::Host>();
        m_page = new TextFixPractice(*m_road, **m_defaults, &m_analytics);
        m_nextCalls = 0;
        // Only the first callback is given, and it counts presses of Next; the second is left
        // empty.
        m_page->setNavigation([this] { ++m_nextCalls; }, {});
        m_host->setPage(m_page);
        PracticeTest::showAndActivate(m_host.get());
        // Activation turns listening on; the first case checks isListening right after this.
        m_page->setActive(true);
    }

    void cleanup()
    {
        // Host first, then road: the page given to the host was built over *m_road, so the road
        // goes last, the reverse of init.
        m_host.reset();
        m_road.reset();
    }

    void shortcutOpensThePickerAndTheAnswerReplacesTheWords()
    {
        QVERIFY(m_page->isListening());
        QCOMPARE(m_page->guidanceLabel()->text(), QString("Select the text below"));
        QVERIFY(!m_page->nextButton()->isVisible());
        PracticeTest::screenshot(m_host.get(), "practice-textfix-start");

        QTRY_VERIFY(box()->hasFocus());
        box()->select({0, 7}); // "i wuold"
        // The selection switches the guidance from "Select the text below" to the shortcut prompt.
        // The keys themselves come from animatedKeys, not from the label text.
        QCOMPARE(m_page->guidanceLabel()->text(), QString("Now Press "));
        QCOMPARE(m_page->animatedKeys(), (QStringList{"⌥", "J"}));
        // The pulse is polled both ways: it must start after the selection and then stop on its
        // own.
        QTRY_VERIFY(m_page->isShowingKeyAnimation()); // the keycaps pulse
        QTRY_VERIFY(!m_page->isShowingKeyAnimation());
        PracticeTest::screenshot(m_host.get(), "practice-textfix-selected");

        PracticeTest::pressPromptShortcut(window());
        QVERIFY(m_page->hasCompletedTask());
        QCOMPARE(box()->text(), TextFixPractice::sampleText); // the key went nowhere else
        SuggestionView* picker = PracticeTest::picker(*m_road);
        QVERIFY(picker);
        QCOMPARE(picker->selectedText(), QString("i wuold"));
        // The floating panel sits exactly where pickerGeometry puts it for the selection's global
        // rectangle on the box's screen. pickerKeepsInsideTheScreen checks that function's
        // numbers.
        QCOMPARE(m_road->panel()->geometry(),
            TextFixPractice::pickerGeometry(box()->selectionGlobalRect(), box()->screen()->geometry()));
        QVERIFY(m_page->nextButton()->isVisible());
        QVERIFY(!m_analytics.events.contains("Onboarding - Shortcut Test Completed")); // not before the text changes

        picker->runSuggestion(0);
        QTRY_COMPARE(box()->text(), QString("I wuold. luv 2 scheduel a meting wit u 2 discus projct."));
        QTRY_VERIFY(!m_road->isPickerOpen());
        QVERIFY(m_platform->fakeKeys().sent.isEmpty()); // written into the box, no paste chord
        QVERIFY(m_page->successLabel()->isVisible());
        // Sent exactly once, and only after the text changed, while hasCompletedTask was already
        // true at the key press.
        QCOMPARE(m_analytics.events.count("Onboarding - Shortcut Test Completed"), 1);
        PracticeTest::screenshot(m_host.get(), "practice-textfix-done");

        m_page->nextButton()->click();
        QCOMPARE(m_nextCalls, 1);
    }

    void shortcutWithoutSelectionCompletesWithoutPicker()
    {
        QTRY_VERIFY(box()->hasFocus());
        PracticeTest::pressPromptShortcut(window());
        // The key press alone completes the task even with nothing selected. It sends no analytics
        // event because no text was changed.
        QVERIFY(m_page->hasCompletedTask());
        QVERIFY(!m_road->isPickerOpen());
        QVERIFY(m_page->nextButton()->isVisible());
        QVERIFY(m_analytics.events.isEmpty());
        // No picker to type into: what is typed next is the box's, as before the key.
        PracticeTest::typeKeys(window(), {"x"});
        // The x lands at position 0, so the caret is still at the start and the shortcut neither
        // moved it nor swallowed the next key.
        QCOMPARE(box()->text(), "x" + TextFixPractice::sampleText);
    }

    // The prompt shortcut owns what is typed after it: keys typed before the picker takes keys go
    // into it as if typed there, never into the practice box.
    void keysTypedBeforeThePickerShowsGoIntoIt_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("prompt"); // highlighted; empty: the picker closed
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("text"); // the box's afterwards
        // Down twice moves the highlight two prompts down with an empty search; nothing ran, so
        // the box keeps the sample.
        QTest::newRow("moves") << QStringList{"Down", "Down"} << "Convert to Bullet Points"
                               << "" << TextFixPractice::sampleText;
        // Letters go into the picker's search: "summ" leaves Summarize highlighted.
        QTest::newRow("letters") << QStringList{"s", "u", "m", "m"} << "Summarize"
                                 << "summ" << TextFixPractice::sampleText;
        // Return runs the highlighted first prompt on "i wuold", so the box holds the fixed
        // sentence and the picker closes.
        QTest::newRow("Return runs") << QStringList{"Return"} << ""
                                     << ""
                                     << "I wuold. luv 2 scheduel a meting wit u 2 discus projct.";
        QTest::newRow("Escape closes") << QStringList{"Escape"} << ""
                                       << "" << TextFixPractice::sampleText;
    }

    void keysTypedBeforeThePickerShowsGoIntoIt()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, prompt);
        QFETCH(QString, search);
        QFETCH(QString, text);
        selectAndPress({0, 7}); // "i wuold"
        PracticeTest::typeKeys(window(), keys);
        // Keys typed right after the shortcut can be held by the road until the picker takes them.
        // Waiting until holdsKeys is false means every key has been delivered before the checks.
        QTRY_VERIFY(!m_road->holdsKeys());
        QTRY_COMPARE(box()->text(), text);
        QTRY_COMPARE(PracticeTest::highlightedPrompt(*m_road), prompt);
        if (!prompt.isEmpty()) {
            QCOMPARE(PracticeTest::picker(*m_road)->searchField()->searchText(), search);
            // While the picker stays open, the box still shows the original selection of 7
            // characters from 0.
            QCOMPARE(box()->selectedRange(), std::optional<PracticeRange>({0, 7}));
        }
    }

    void typingShowsSuccessButNotNext()
    {
        QTRY_VERIFY(box()->hasFocus());
        QTest::keyClicks(box(), "x");
        // Typing straight into the box counts as success on the page but not as the shortcut task,
        // so Next stays hidden and no event is sent.
        QVERIFY(m_page->successLabel()->isVisible());
        QVERIFY(!m_page->nextButton()->isVisible());
        QVERIFY(m_analytics.events.isEmpty());
    }

    void keysPassWhileThePageIsNotCurrentOrAPickerIsOpen()
    {
        m_page->setActive(false);
        // An inactive page stops listening, so the shortcut below must leave the task incomplete.
        QVERIFY(!m_page->isListening());
        PracticeTest::pressPromptShortcut(window());
        QVERIFY(!m_page->hasCompletedTask());

        m_page->setActive(true);
        selectAndPress({2, 5});
        QVERIFY(m_road->isPickerOpen());
        FloatingPanel* first = m_road->panel();
        // A second ⌥J while the picker is open must not replace it; comparing the panel pointer
        // would catch a new panel.
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_J, Qt::AltModifier);
        QCOMPARE(m_road->panel(), first); // no second picker
    }

    void changedShortcutShowsAtOnce()
    {
        QTRY_VERIFY(box()->hasFocus());
        box()->select({2, 5});
        // The stored shortcut is picked up without rebuilding the page: animatedKeys follows at
        // once, and the old ⌥J no longer completes the task, while ⌃⌥K below does.
        m_defaults->get()->setStringArray("customShortcut", {"⌃", "⌥", "K"});
        QCOMPARE(m_page->animatedKeys(), (QStringList{"⌃", "⌥", "K"}));
        PracticeTest::pressPromptShortcut(window());
        QVERIFY(!m_page->hasCompletedTask());
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_K, Qt::AltModifier | Qt::ControlModifier);
        QVERIFY(m_page->hasCompletedTask());
    }

    // The rewrite comes back trimmed: the blanks selected at either edge stay around it, as they
    // do in another application's window.
    void blanksAtTheSelectionsEdgesStay_data()
    {
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("fixed");
        QTest::newRow("trailing blank") << 0 << 8 // "i wuold "
                                        << "I wuold. luv 2 scheduel a meting wit u 2 discus projct.";
        // From 1, length 10 gives " wuold luv"; the leading blank stays after "i", and "Wuold
        // luv." fills the rest.
        QTest::newRow("leading blank") << 1 << 10 // " wuold luv"
                                       << "i Wuold luv. 2 scheduel a meting wit u 2 discus projct.";
    }
    void blanksAtTheSelectionsEdgesStay()
    {
        QFETCH(int, location);
        QFETCH(int, length);
        QFETCH(QString, fixed);
        selectAndPress({location, length});
        SuggestionView* picker = PracticeTest::picker(*m_road);
        QVERIFY(picker);
        picker->runSuggestion(0);
        QTRY_COMPARE(box()->text(), fixed);
    }

    void failedFixSaysWhyAndLeavesTheText_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<bool>("unreachable");
        // Three ways to fail: the fix endpoint answers 500; the backend URL points nowhere (empty
        // script, unreachable URL set below); or the endpoint never answers, so the request runs
        // out of time.
        QTest::newRow("server error") << QJsonObject{{"mode", "status"}, {"status", 500}} << false;
        QTest::newRow("backend down") << QJsonObject() << true;
        QTest::newRow("no answer in time") << QJsonObject{{"mode", "hang"}} << false;
    }

    void failedFixSaysWhyAndLeavesTheText()
    {
        QFETCH(QJsonObject, script);
        QFETCH(bool, unreachable);
        QVERIFY(m_standin.control("fix", script));
        // QUILLO_BACKEND_URL is process-wide, so it is set back to m_standin's URL below, where
        // later rows and cases need it.
        if (unreachable)
            qputenv("QUILLO_BACKEND_URL", StandinProcess::unreachableUrl().toString().toUtf8());

        // {2, 5} selects "wuold".
        selectAndPress({2, 5});
        SuggestionView* picker = PracticeTest::picker(*m_road);
        QVERIFY(picker);
        picker->runSuggestion(0);
        QTRY_VERIFY(m_page->noticeLabel()->isVisible());
        PracticeTest::verifyNoticeHeard(m_page->noticeLabel());
        // All three rows expect the same advice to try again, whatever the cause.
        QVERIFY(m_page->noticeLabel()->text().contains("try again"));
        QCOMPARE(box()->text(), TextFixPractice::sampleText);
        QVERIFY(m_page->nextButton()->isVisible()); // the user may go on
        QVERIFY(!m_analytics.events.contains("Onboarding - Shortcut Test Completed"));
        PracticeTest::screenshot(m_host.get(),
            QString("practice-textfix-failed-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

        // Trying again with the service back works.
        QVERIFY(m_standin.control("fix", {{"reset", true}}));
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        m_road->closePicker();
        QTRY_VERIFY(!m_road->isPickerOpen());
        PracticeTest::reactivate(m_host.get());
        selectAndPress({2, 5});
        QVERIFY(PracticeTest::picker(*m_road));
        PracticeTest::picker(*m_road)->runSuggestion(0);
        // "wuold" becomes "Wuold." with the rest unchanged, and the earlier notice is gone.
        QTRY_COMPARE(box()->text(), QString("i Wuold. luv 2 scheduel a meting wit u 2 discus projct."));
        QVERIFY(!m_page->noticeLabel()->isVisible());
    }

    void pickerKeepsInsideTheScreen_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QPoint>("topLeft");
        const QRect screen(0, 0, 1280, 800);
        // Picker size is 280x230. Centred on the words: 500 + 100/2 = 550, minus 140 gives 410.
        // The top is 400 - 240 = 160: 230 tall plus a gap of 10 above the words.
        QTest::newRow("above the words") << QRect(500, 400, 100, 30) << QPoint(410, 400 - 240);
        // The centre 1260 - 140 = 1120 would run past the edge, so x stops at 1280 - 280 - 10 =
        // 990.
        QTest::newRow("right edge") << QRect(1250, 400, 20, 30) << QPoint(1280 - 290, 160);
        // The centre 15 - 140 is negative, so x is held at the margin of 10.
        QTest::newRow("left edge") << QRect(5, 400, 20, 30) << QPoint(10, 160);
        // 100 - 240 would lie above the screen, so y is held at 10.
        QTest::newRow("near the top") << QRect(500, 100, 100, 30) << QPoint(410, 10);
    }

    void pickerKeepsInsideTheScreen()
    {
        QFETCH(QRect, selection);
        QFETCH(QPoint, topLeft);
        QCOMPARE(TextFixPractice::pickerGeometry(selection, QRect(0, 0, 1280, 800)), QRect(topLeft, QSize(280, 230)));
    }
};

QTEST_MAIN(TestTextFixPractice)
#include "tst_textfixpractice.moc"
