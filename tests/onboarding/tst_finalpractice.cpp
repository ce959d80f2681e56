#include "PracticeTestSupport.h"

#include "SpeechTranscriber.h"
#include "OnboardingButton.h"
#include "FinalPractice.h"
#include "PracticeTextView.h"
#include "SearchFieldView.h"
#include "DictationController.h"
#include "TranscriptionViewModel.h"

#include "BottomPanel.h"
#include "ListeningCard.h"
#include "PracticeWidgets.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

namespace {

// Where the page's shown parts stand (its texts, marks, buttons and the practice box), in the
// page's coordinates: those that cover another or are cut off by the page's edge.
QStringList overlapping(QWidget* page)
{
    QList<QPair<QString, QRect>> parts;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        const bool part = qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)
            || qobject_cast<PracticeBoxFrame*>(widget) || qobject_cast<TaskMark*>(widget);
        if (!part || !widget->isVisibleTo(page) || widget->size().isEmpty())
            continue;
        const QString name = widget->accessibleName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                                : widget->accessibleName().left(24);
        parts.append({name, QRect(widget->mapTo(page, QPoint(0, 0)), widget->size())});
    }
    QStringList found;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!page->rect().contains(parts[i].second))
            found << parts[i].first + " cut off";
        for (qsizetype j = i + 1; j < parts.size(); ++j)
            if (parts[i].second.intersects(parts[j].second))
                found << parts[i].first + " over " + parts[j].first;
    }
    return found;
}

} // namespace

// The final practice page with the real dictation and the real fix road against the stand-in:
// the dictated text lands in the box, the prompt shortcut fixes a part of it, and "Next" comes
// when both are done; failures say why and offer to skip.
class TestFinalPractice : public PracticeTest::PageTest {
    Q_OBJECT

    std::unique_ptr<PracticeFixRoad> m_road;
    std::unique_ptr<PracticeDictation> m_dictation; // built by the onboarding container in the app
    FinalPractice* m_page = nullptr;

    DictationController& controller() { return m_page->practiceDictation().dictation(); }

    void makePage()
    {
        m_road = PracticeTest::fixRoad(**m_defaults, *m_platform, &m_analytics);
        m_host = std::make_unique<PracticeTest::Host>();
        m_dictation = PracticeTest::dictation(*m_platform);
        m_page = new FinalPractice(*m_road, *m_dictation, PracticeTest::voice(*m_platform), **m_defaults, &m_analytics);
        m_host->setPage(m_page);
        PracticeTest::showAndActivate(m_host.get());
        m_page->setActive(true);
    }

    void dictate(bool customShortcut = false)
    {
        if (customShortcut) {
            KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
            KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_T, Qt::AltModifier);
        } else {
            KeyEvents::holdKey(window(), true);
        }
        PracticeTest::speakOnceConnected(controller(), mics());
        QTRY_VERIFY(m_page->showsListeningCard());
        PracticeTest::screenshot(m_host.get(), "practice-final-listening");
        if (customShortcut)
            KeyEvents::send(window(), QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
        else
            KeyEvents::holdKey(window(), false);
    }

private slots:
    void initTestCase() { startStandin(); }

    void init() { QVERIFY(startCase()); }

    void cleanup()
    {
        m_host.reset();
        m_dictation.reset();
        m_road.reset();
        QTRY_COMPARE(mics().activeCount(), 0);
    }

    void dictationThenFixThenNext()
    {
        const QMap<QString, QByteArray> copied{{"text/plain", "what the user copied"}, {"image/png", "\x89PNG"}};
        m_platform->fakeClipboard().setContent(copied);
        makePage();
        QCOMPARE(m_page->dictationInstruction()->text(), QString("Hold Right Ctrl and dictate this text:"));
        QVERIFY(!m_page->promptTask()->isVisible());
        QVERIFY(!m_page->nextButton()->isVisible());
        PracticeTest::screenshot(m_host.get(), "practice-final-start");

        dictate();
        QTRY_COMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));
        QVERIFY(m_page->hasCompletedDictation());
        QVERIFY(m_page->promptTask()->isVisible());
        QCOMPARE(m_analytics.events.count("Onboarding - Final Voice Test Completed"), 1);
        QVERIFY(m_platform->fakeKeys().sent.isEmpty()); // no paste chord into our own window
        QTRY_VERIFY(!m_page->showsListeningCard());

        PracticeTest::reactivate(m_host.get());
        QTRY_VERIFY(m_page->textView()->hasFocus());
        m_page->textView()->select({0, 5}); // "Hello"
        QCOMPARE(m_page->promptInstruction()->accessibleName(),
            QString("Now press Alt + J to summarize the selected text"));
        PracticeTest::screenshot(m_host.get(), "practice-final-selected");
        PracticeTest::pressPromptShortcut(window());
        QTRY_VERIFY(PracticeTest::picker(*m_road));
        QCOMPARE(PracticeTest::picker(*m_road)->selectedText(), QString("Hello"));
        // Centred across the screen in its upper part, wherever the selection is.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect panel = m_road->panel()->geometry();
        QVERIFY2(qAbs(panel.center().x() - screen.center().x()) <= 1, qPrintable(QString::number(panel.x())));
        QVERIFY(panel.top() < screen.center().y());
        QVERIFY(!m_page->nextButton()->isVisible());

        PracticeTest::picker(*m_road)->runSuggestion(0);
        QTRY_COMPARE(m_page->textView()->text(), QString("Hello. from the stand-in."));
        QVERIFY(m_page->hasCompletedImprovement());
        QCOMPARE(m_analytics.events.count("Onboarding - Final Shortcut Test Completed"), 1);
        QVERIFY(m_page->nextButton()->isVisible());
        PracticeTest::screenshot(m_host.get(), "practice-final-done");
        // Both tasks wrote into the box only: the user's clipboard is as it was.
        QCOMPARE(m_platform->fakeClipboard().content, copied);
        QCOMPARE(m_platform->fakeClipboard().changeCount(), 1u);

        // Leaving and coming back keeps both tasks done.
        m_page->setActive(false);
        m_page->setActive(true);
        QVERIFY(m_page->nextButton()->isVisible());
    }

    // The instruction stands larger while the dictation is to do. What is heard shows in the box
    // as it comes; the same transcript a second time changes nothing and is not counted again.
    void instructionTextsAsTheyComeAndARepeatChangesNothing()
    {
        QVERIFY(m_standin.control("audio", QJsonObject{{"interim", QJsonArray{"Hello from"}}}));
        makePage();
        const auto pixels = [this] { return m_page->dictationInstruction()->font().pixelSize(); };
        const auto completions = [this] { return m_analytics.events.count("Onboarding - Final Voice Test Completed"); };
        QCOMPARE(pixels(), 18);

        KeyEvents::holdKey(window(), true);
        QCOMPARE(controller().bottomPanel()->size(), QSize(180, 30));
        PracticeTest::speakOnceConnected(controller(), mics());
        QTRY_COMPARE(m_page->textView()->text(), QString("Hello from"));
        QVERIFY(m_page->promptTask()->isVisible());
        QVERIFY(!m_page->hasCompletedDictation());
        QCOMPARE(completions(), 0);
        KeyEvents::holdKey(window(), false);
        QTRY_VERIFY(m_page->hasCompletedDictation());
        QCOMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));
        QCOMPARE(completions(), 1);
        QCOMPARE(pixels(), 16);
        QTRY_VERIFY(!m_page->practiceDictation().isShowing());

        m_page->textView()->setText("My own words.");
        QSignalSpy transcripts(&m_page->practiceDictation(), &PracticeDictation::transcribed);
        dictate();
        QTRY_COMPARE(transcripts.count(), 1);
        QTRY_COMPARE(m_page->textView()->text(), QString("My own words."));
        QCOMPARE(completions(), 1);
    }

    void customVoiceShortcutDictatesAndTheHoldKeyStillDoes()
    {
        m_defaults->get()->setBool("isFnKeyEnabled", true); // not read here
        m_defaults->get()->setStringArray("voiceShortcut", {"⌥", "T"});
        makePage();
        QCOMPARE(m_page->dictationInstruction()->text(), QString("Hold Alt + T and dictate this text:"));
        dictate(true);
        QTRY_COMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));

        QVERIFY(m_standin.control("audio", QJsonObject{{"transcript", "Second try."}}));
        dictate(false);
        QTRY_COMPARE(m_page->textView()->text(), QString("Second try."));
        QCOMPARE(m_analytics.events.count("Onboarding - Final Voice Test Completed"), 2);
    }

    // A fix that answers with the text it was given still completes the second task.
    void fixAnsweringTheSameTextCompletes()
    {
        makePage();
        dictate();
        QTRY_COMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));
        QVERIFY(m_standin.control("fix", QJsonObject{{"mode", "text"}, {"text", "Hello"}}));
        PracticeTest::reactivate(m_host.get());
        QTRY_VERIFY(m_page->textView()->hasFocus());
        m_page->textView()->select({0, 5});
        PracticeTest::pressPromptShortcut(window());
        QTRY_VERIFY(PracticeTest::picker(*m_road));
        PracticeTest::picker(*m_road)->runSuggestion(0);
        QTRY_VERIFY(m_page->hasCompletedImprovement());
        QCOMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));
        QVERIFY(m_page->nextButton()->isVisible());
        QVERIFY(!m_page->noticeLabel()->isVisible());
    }

    // The walk-through closed while a fix was on its way: the answer goes nowhere, and never over
    // what the user has on the clipboard.
    void fixAnsweredAfterThePageWentLeavesTheClipboard()
    {
        m_platform->fakeClipboard().setText("what the user copied");
        makePage();
        m_page->textView()->setText("Hello there");
        PracticeTest::pressPromptShortcut(window());
        QTRY_VERIFY(PracticeTest::picker(*m_road));
        QSignalSpy finished(&m_road->fix(), &TextFixController::fixFinished);
        PracticeTest::picker(*m_road)->runSuggestion(0);
        m_host.reset(); // the page and its box go with the window
        m_page = nullptr;
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished[0][1].toBool(), true); // answered, and dropped
        QCOMPARE(m_platform->fakeClipboard().text(), QString("what the user copied"));
        QCOMPARE(m_platform->fakeClipboard().changeCount(), 1u);
    }

    // Keys typed after the prompt shortcut, before the picker takes keys, go into it: the moves,
    // text into its search field; never into the practice box.
    void keysTypedBeforeThePickerShowsGoIntoIt_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("search");
        QTest::newRow("moves") << QStringList{"Down", "Down"} << "Convert to Bullet Points"
                               << "";
        QTest::newRow("letters") << QStringList{"s", "u", "m", "m"} << "Summarize"
                                 << "summ";
    }

    void keysTypedBeforeThePickerShowsGoIntoIt()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, prompt);
        QFETCH(QString, search);
        makePage();
        dictate();
        QTRY_COMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));
        PracticeTest::reactivate(m_host.get());
        QTRY_VERIFY(m_page->textView()->hasFocus());
        m_page->textView()->select({0, 5});
        PracticeTest::pressPromptShortcut(window());
        PracticeTest::typeKeys(window(), keys);
        QTRY_VERIFY(!m_road->holdsKeys());
        QTRY_COMPARE(PracticeTest::highlightedPrompt(*m_road), prompt);
        QCOMPARE(PracticeTest::picker(*m_road)->searchField()->searchText(), search);
        QCOMPARE(PracticeTest::picker(*m_road)->selectedText(), QString("Hello"));
        QCOMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));
    }

    // The page went before its picker opened: the keys typed meanwhile go where they were typed.
    void keysGoBackWhenNoPickerOpens()
    {
        makePage();
        dictate();
        QTRY_COMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));
        PracticeTest::reactivate(m_host.get());
        QTRY_VERIFY(m_page->textView()->hasFocus());
        m_page->textView()->select({5, 0});
        PracticeTest::pressPromptShortcut(window());
        PracticeTest::typeKeys(window(), {"x"});
        m_page->setActive(false);
        QTRY_VERIFY(!m_road->holdsKeys());
        QVERIFY(!m_road->isPickerOpen());
        QCOMPARE(m_page->textView()->text(), QString("Hellox from the stand-in."));
    }

    void promptShortcutBeforeDictating()
    {
        makePage();
        PracticeTest::pressPromptShortcut(window());
        QTRY_VERIFY(PracticeTest::picker(*m_road));
        QCOMPARE(PracticeTest::picker(*m_road)->selectedText(), QString()); // the whole, empty box
        m_road->closePicker();
        PracticeTest::reactivate(m_host.get());
        dictate();
        // The transcript changes the box after the shortcut: both tasks are done.
        QTRY_VERIFY(m_page->hasCompletedImprovement());
        QVERIFY(m_page->nextButton()->isVisible());
    }

    void failuresSayWhyAndOfferToSkip_data()
    {
        QTest::addColumn<bool>("voice");
        QTest::newRow("no microphone") << true;
        QTest::newRow("fix service down") << false;
    }

    void failuresSayWhyAndOfferToSkip()
    {
        QFETCH(bool, voice);
        makePage();
        int next = 0;
        m_page->setNavigation([&next] { ++next; }, {});
        if (voice) {
            mics().hasDevice = false;
            KeyEvents::holdKey(window(), true);
            KeyEvents::holdKey(window(), false);
            QTRY_VERIFY(m_page->noticeLabel()->isVisible());
            PracticeTest::verifyNoticeHeard(m_page->noticeLabel());
            // The panel shows the failure a while longer; all that time nothing covers the notice.
            bool covered = false;
            QTRY_VERIFY_WITH_TIMEOUT(([&] {
                const QWidget* card = m_page->listeningCard();
                covered = covered
                    || (card->isVisible() && card->geometry().intersects(m_page->noticeLabel()->geometry()));
                return !m_page->practiceDictation().isShowing();
            }()),
                10000);
            QVERIFY(!covered);
            QVERIFY(m_page->noticeLabel()->text().startsWith("Failed to start recording: No microphone was found."));
            QVERIFY(!m_page->hasCompletedDictation());
        } else {
            dictate();
            QTRY_VERIFY(m_page->hasCompletedDictation());
            QVERIFY(m_standin.control("fix", QJsonObject{{"mode", "status"}, {"status", 503}}));
            PracticeTest::reactivate(m_host.get());
            QTRY_VERIFY(m_page->textView()->hasFocus());
            m_page->textView()->select({0, 5});
            PracticeTest::pressPromptShortcut(window());
            QTRY_VERIFY(PracticeTest::picker(*m_road));
            PracticeTest::picker(*m_road)->runSuggestion(0);
            QTRY_VERIFY(m_page->noticeLabel()->isVisible());
            PracticeTest::verifyNoticeHeard(m_page->noticeLabel());
            QCOMPARE(m_page->textView()->text(), QString("Hello from the stand-in."));
            QVERIFY(!m_page->hasCompletedImprovement());
        }
        // The notice and "Skip for now" take their own room: the practice box stays whole.
        QTRY_VERIFY(m_page->skipButton()->isVisible());
        PracticeTest::screenshot(m_host.get(),
            QString("practice-final-failed-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY2(overlapping(m_page).isEmpty(), qPrintable(overlapping(m_page).join(", ")));
        QVERIFY(m_page->skipButton()->isVisible());
        QVERIFY(!m_page->nextButton()->isVisible());
        m_page->skipButton()->click();
        QCOMPARE(next, 1);
    }
};

QTEST_MAIN(TestFinalPractice)
#include "tst_finalpractice.moc"
