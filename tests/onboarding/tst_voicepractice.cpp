/*
 * Exercises VoicePractice through Qt Test with the fake microphones from mics() and the speech
 * endpoint of m_standin. init only starts the case; each test calls makePage itself, so it can
 * first set the stored defaults, whether a microphone exists or the backend URL. KeyEvents drives
 * the page through its window: holdKey presses or releases the hold key, send delivers single
 * presses and releases with modifiers, and speak feeds audio into the dictation a press opened.
 * cleanup waits until no microphone is left active, so a case that ends mid-dictation cannot reach
 * into the next one.
 */
#include "PracticeTestSupport.h"

#include "BottomPanel.h"
#include "SpeechTranscriber.h"
#include "OnboardingButton.h"
#include "VoicePractice.h"
#include "ShortcutRecorder.h"
#include "DictationController.h"
#include "TranscriptionViewModel.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

// The voice practice page against the stand-in speech endpoint with a fake microphone: the voice
// key in our own window dictates, the transcript comes back onto the card and unlocks "Next", a
// new voice shortcut is recorded and stored, and a failure says why and lets the user skip.
class TestVoicePractice : public PracticeTest::PageTest {
    Q_OBJECT

    std::unique_ptr<PracticeDictation> m_dictation; // built by the onboarding container in the app
    // Raw pointer handed to m_host in makePage; cleanup resets only m_host and m_dictation.
    VoicePractice* m_page = nullptr;

    // Reached through the page's own PracticeDictation, so the checks see the controller the page
    // actually uses.
    DictationController& controller() { return m_page->practiceDictation().dictation(); }

    // The dictation is built from m_platform before the page, which takes it by reference.
    // Defaults, microphones and the URL have to be set before this is called.
    void makePage()
    {
        m_host = std::make_unique<PracticeTest::Host>();
        m_dictation = PracticeTest::dictation(*m_platform);
        m_page = new VoicePractice(*m_dictation, PracticeTest::voice(*m_platform), **m_defaults, &m_analytics);
        m_host->setPage(m_page);
        PracticeTest::showAndActivate(m_host.get());
        m_page->setActive(true);
    }

    // Speaks half a second of tone into the dictation the key opened.
    void speak() { PracticeTest::speakOnceConnected(controller(), mics()); }

private slots:
    void initTestCase() { startStandin(); }

    void init() { QVERIFY(startCase()); }

    void cleanup()
    {
        // Host before dictation, the reverse of makePage. activeCount is then polled, because
        // microphones may still close after the resets return.
        m_host.reset();
        m_dictation.reset();
        QTRY_COMPARE(mics().activeCount(), 0);
    }

    void holdKeyDictatesAndTheTranscriptUnlocksNext()
    {
        makePage();
        // With nothing stored the voice key is fn, and the reset button shows only for another
        // shortcut.
        QCOMPARE(m_page->currentShortcut(), QStringList{"fn"});
        QVERIFY(!m_page->resetButton()->isVisible());
        QVERIFY(!m_page->nextButton()->isVisible());
        PracticeTest::screenshot(m_host.get(), "practice-voice-start");
        // "Try voice mode to continue" cannot be pressed, and does not look as if it could.
        OnboardingButton* tryFirst = nullptr;
        for (OnboardingButton* button : m_page->findChildren<OnboardingButton*>())
            if (button->text() == "Try voice mode to continue")
                tryFirst = button;
        // 4.5 is the usual minimum contrast ratio for normal text. Enabling the button briefly
        // must change its picture, which proves the disabled look differs; it is disabled again
        // afterwards.
        QVERIFY(tryFirst && tryFirst->isVisible() && !tryFirst->isEnabled());
        const QImage disabled = PracticeTest::picture(tryFirst);
        QVERIFY(PracticeTest::textContrast(disabled) >= 4.5);
        tryFirst->setEnabled(true);
        QVERIFY(PracticeTest::picture(tryFirst) != disabled);
        tryFirst->setEnabled(false);

        // The press starts one dictation, shows the card with the sample sentence and sends the
        // Started event once.
        KeyEvents::holdKey(window(), true);
        QVERIFY(m_page->isKeyPressed());
        QVERIFY(m_page->card()->isVisible());
        QCOMPARE(m_page->cardText()->text(), VoicePractice::sampleSentence);
        QCOMPARE(m_analytics.events.count("Onboarding - Voice Mode Started"), 1);
        speak();
        QCOMPARE(mics().created.size(), 1); // one dictation per press
        PracticeTest::screenshot(m_host.get(), "practice-voice-held");

        KeyEvents::holdKey(window(), false);
        // Releasing ends the dictation, and the card swaps the sample sentence for the transcript
        // from m_standin.
        QTRY_COMPARE(m_page->cardText()->text(), QString("Hello from the stand-in."));
        QVERIFY(m_page->showsTranscription());
        for (QLabel* label : m_page->card()->findChildren<QLabel*>()) // readable on the light card
            QVERIFY2(PracticeTest::textContrast(PracticeTest::picture(label)) >= 4.5,
                qPrintable(
                    label->text() + " " + QString::number(PracticeTest::textContrast(PracticeTest::picture(label)))));
        QVERIFY(m_page->hasCompletedTask());
        QVERIFY(m_page->nextButton()->isVisible());
        QCOMPARE(m_analytics.events.count("Onboarding - Voice Transcription Completed"), 1);
        PracticeTest::screenshot(m_host.get(), "practice-voice-transcript");
        QTRY_VERIFY(!m_page->card()->isVisible()); // the card goes after a while, "Next" stays
        QVERIFY(m_page->nextButton()->isVisible());
    }

    // What is heard shows on the card while the key is held, in the practice's own small panel;
    // the transcript completes the practice, and the same transcript again is not counted twice.
    void textsAsTheyComeAndEachTranscriptCountedOnce()
    {
        // Scripts an interim result to arrive before the final transcript.
        QVERIFY(m_standin.control("audio", QJsonObject{{"interim", QJsonArray{"Hello from"}}}));
        makePage();
        const auto completions = [this] {
            return m_analytics.events.count("Onboarding - Voice Transcription Completed");
        };
        KeyEvents::holdKey(window(), true);
        QVERIFY(controller().bottomPanel());
        // The practice uses its own small panel, 180 by 30.
        QCOMPARE(controller().bottomPanel()->size(), QSize(180, 30));
        speak();
        QTRY_COMPARE(m_page->cardText()->text(), QString("Hello from"));
        QVERIFY(m_page->card()->isVisible());
        QVERIFY(m_page->isKeyPressed());
        // Interim text alone does not complete the task or count as a transcription.
        QVERIFY(!m_page->hasCompletedTask());
        QCOMPARE(completions(), 0);
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(m_page->cardText()->text(), QString("Hello from the stand-in."));
        QVERIFY(m_page->hasCompletedTask());
        QCOMPARE(completions(), 1);
        // The panel is removed once the dictation is over.
        QTRY_VERIFY(!controller().bottomPanel());

        // The spy proves the second transcript really arrived. The unchanged count below therefore
        // means the repeat was not counted, not that it never came.
        QSignalSpy transcripts(&m_page->practiceDictation(), &PracticeDictation::transcribed);
        KeyEvents::holdKey(window(), true);
        speak();
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(transcripts.count(), 1); // the second transcript came
        QCOMPARE(completions(), 1);

        // A different transcript counts again, taking completions from 1 to 2.
        QVERIFY(m_standin.control("audio", QJsonObject{{"transcript", "Something else."}}));
        KeyEvents::holdKey(window(), true);
        speak();
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(m_page->cardText()->text(), QString("Something else."));
        QCOMPARE(completions(), 2);
    }

    void whichVoiceKeyThePageListensFor_data()
    {
        QTest::addColumn<QVariant>("fnEnabled"); // invalid: not stored
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("shortcut");
        const QStringList altSpace{"⌥", "Space"};
        // Rows give isFnKeyEnabled, voiceShortcut and the expected key. Only a stored string array
        // takes effect, whatever the choice; a plain string or nothing falls back to fn.
        QTest::newRow("nothing stored") << QVariant() << QVariant() << QStringList{"fn"};
        // A recorded shortcut dictates beside the hold key, whichever voice mode is chosen.
        QTest::newRow("an absent choice") << QVariant() << QVariant(altSpace) << altSpace;
        QTest::newRow("hold key chosen") << QVariant(true) << QVariant(altSpace) << altSpace;
        QTest::newRow("custom shortcut chosen") << QVariant(false) << QVariant(altSpace) << altSpace;
        QTest::newRow("chosen but none stored") << QVariant(false) << QVariant() << QStringList{"fn"};
        QTest::newRow("stored value of another type") << QVariant(false) << QVariant("⌥ Space") << QStringList{"fn"};
    }

    void whichVoiceKeyThePageListensFor()
    {
        QFETCH(QVariant, fnEnabled);
        QFETCH(QVariant, stored);
        QFETCH(QStringList, shortcut);
        // An invalid QVariant leaves the key out of the defaults entirely, which is not the same
        // as storing false.
        if (fnEnabled.isValid())
            m_defaults->get()->setBool("isFnKeyEnabled", fnEnabled.toBool());
        if (stored.isValid())
            m_defaults->get()->setValue("voiceShortcut", stored);
        makePage();
        QCOMPARE(m_page->currentShortcut(), shortcut);
        // Reset shows exactly when the shortcut is not the default fn.
        QCOMPARE(m_page->resetButton()->isVisible(), shortcut != QStringList{"fn"});
    }

    void customShortcutStartsAndItsModifierEnds()
    {
        m_defaults->get()->setBool("isFnKeyEnabled", false);
        m_defaults->get()->setStringArray("voiceShortcut", {"⌥", "Space"});
        makePage();
        PracticeTest::screenshot(m_host.get(), "practice-voice-custom");

        // With another modifier also held it is not the shortcut.
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier | Qt::ShiftModifier);
        // No view model means no dictation was started.
        QVERIFY(!controller().transcriptionViewModel());

        // Alt goes down first, then Space with Alt held, as a keyboard sends them.
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier);
        QVERIFY(m_page->isKeyPressed());
        speak();
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier, 0, true); // repeats
        KeyEvents::send(window(), QEvent::KeyRelease, Qt::Key_Space, Qt::AltModifier);        // the key alone: goes on
        // The auto-repeated press did not open a second microphone, and releasing Space alone kept
        // the recording going.
        QCOMPARE(mics().created.size(), 1);
        QVERIFY(controller().transcriptionViewModel()->isRecording());

        // Releasing the modifier is what ends the dictation.
        KeyEvents::send(window(), QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
        QTRY_COMPARE(m_page->cardText()->text(), QString("Hello from the stand-in."));
        QVERIFY(m_page->hasCompletedTask());

        // Reset removes voiceShortcut from the defaults rather than storing fn.
        m_page->resetButton()->click();
        QCOMPARE(m_page->currentShortcut(), QStringList{"fn"});
        QVERIFY(!m_defaults->get()->contains("voiceShortcut"));
    }

    void recordingANewShortcutStoresIt()
    {
        makePage();
        // Watches UserDefaults::changed, so the recorded shortcut is known to have been written
        // and not only shown.
        QSignalSpy changes(m_defaults->get(), &UserDefaults::changed);
        m_page->changeShortcutButton()->click();
        QVERIFY(m_page->isRecordingShortcut());
        QVERIFY(m_page->recorder()->isRecording());
        PracticeTest::screenshot(m_host.get(), "practice-voice-recording");
        // Recording shows as on the prompt-shortcut page: the red dot and "Recording...", and the
        // field (with its clear button) in the middle of the page.
        auto* dot = m_page->findChild<QWidget*>(QStringLiteral("recordingDot"));
        QVERIFY(dot && dot->isVisible());
        QLabel* saying = nullptr;
        for (QLabel* label : m_page->findChildren<QLabel*>())
            if (label->text() == "Recording..." && label->isVisible())
                saying = label;
        QVERIFY(saying);
        auto* field = m_page->recorder()->findChild<QPushButton*>(QStringLiteral("shortcutField"));
        auto* clear = m_page->recorder()->findChild<QToolButton*>();
        // The field and, when shown, its clear button are measured together in page coordinates.
        // Their joint centre must lie within 2 pixels of the page's centre.
        QRect unit(field->mapTo(m_page, QPoint()), field->size());
        if (clear->isVisible())
            unit = unit.united(QRect(clear->mapTo(m_page, QPoint()), clear->size()));
        QVERIFY2(qAbs(unit.center().x() - m_page->rect().center().x()) <= 2,
            qPrintable(QString("%1 in %2").arg(unit.center().x()).arg(m_page->width())));
        // The hold key records here; it does not dictate.
        QWindow* w = window();
        // While recording, Alt then A is taken as the new shortcut at the press of A, and
        // recording stops.
        KeyEvents::send(w, QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier, 0xffe9);
        KeyEvents::send(w, QEvent::KeyPress, Qt::Key_A, Qt::AltModifier, 0x61);
        QVERIFY(!m_page->isRecordingShortcut());
        QCOMPARE(m_page->currentShortcut(), (QStringList{"⌥", "A"}));
        QCOMPARE(m_defaults->get()->stringArray("voiceShortcut"), (QStringList{"⌥", "A"}));
        QVERIFY(!changes.isEmpty());
        QVERIFY(m_page->resetButton()->isVisible());

        // The new shortcut dictates at once.
        KeyEvents::send(w, QEvent::KeyRelease, Qt::Key_A, Qt::AltModifier, 0x61);
        KeyEvents::send(w, QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier, 0xffe9);
        KeyEvents::send(w, QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier, 0xffe9);
        KeyEvents::send(w, QEvent::KeyPress, Qt::Key_A, Qt::AltModifier, 0x61);
        // The stored ⌥A dictates at once, without rebuilding the page; releasing Alt then ends it.
        QVERIFY(m_page->isKeyPressed());
        KeyEvents::send(w, QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier, 0xffe9);

        // Cancel leaves the shortcut as it was; leaving the page ends a recording.
        m_page->changeShortcutButton()->click();
        m_page->cancelShortcutRecording();
        QVERIFY(!m_page->isRecordingShortcut());
        // Leaving the page in the middle of a recording ends it and keeps ⌥A.
        m_page->startShortcutRecording();
        m_page->setActive(false);
        QVERIFY(!m_page->isRecordingShortcut());
        QCOMPARE(m_page->currentShortcut(), (QStringList{"⌥", "A"}));
    }

    // While "Change shortcut" records: Escape and Backspace end the recording and keep the voice
    // key, which dictates again at once; a combination another Quillo shortcut holds is refused
    // with a visible hint and the recording goes on. The recording field is readable.
    void recorderEndsOrRefuses_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("hint"); // empty: the recording ends
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << QString();
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << QString();
        QTest::newRow("the current-line key") << int(Qt::Key_S) << int(Qt::AltModifier) << "Fix current line";
        QTest::newRow("the prompt picker's key") << int(Qt::Key_J) << int(Qt::AltModifier) << "prompt picker";
    }
    void recorderEndsOrRefuses()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, hint);
        // Gives "fix" the combination ⌥S, so the current-line row has a taken combination to hit.
        // The ⌥J row relies on the prompt picker's own shortcut.
        m_platform->shortcuts->define(QStringLiteral("fix"), Shortcut(Qt::Key_S, ShortcutModifier::Option));
        makePage();
        m_page->changeShortcutButton()->click();
        QVERIFY(m_page->recorder()->isRecording());
        auto* field = m_page->recorder()->findChild<QPushButton*>(QStringLiteral("shortcutField"));
        QVERIFY(field);
        QVERIFY2(PracticeTest::textContrast(PracticeTest::picture(field)) >= 4.5,
            qPrintable(QString::number(PracticeTest::textContrast(PracticeTest::picture(field)))));

        const auto mods = Qt::KeyboardModifiers(modifiers);
        // Press and release together, as one keystroke.
        KeyEvents::send(window(), QEvent::KeyPress, key, mods);
        KeyEvents::send(window(), QEvent::KeyRelease, key, mods);
        // A refused combination keeps the recording going and shows a hint naming the shortcut
        // that holds it. Nothing is stored, and the case ends there.
        if (!hint.isEmpty()) {
            QVERIFY(m_page->isRecordingShortcut());
            QVERIFY(m_page->recorder()->isHintVisible());
            QVERIFY2(m_page->recorder()->hintText().contains(hint), qPrintable(m_page->recorder()->hintText()));
            auto* hintLabel = m_page->recorder()->findChild<QLabel*>(QStringLiteral("shortcutHint"));
            QVERIFY(PracticeTest::textContrast(PracticeTest::picture(hintLabel)) >= 4.5);
            QVERIFY(!m_defaults->get()->contains("voiceShortcut"));
            return;
        }
        QVERIFY(!m_page->isRecordingShortcut());
        QVERIFY(!m_page->recorder()->isRecording());
        // Escape and Backspace store nothing and keep fn; holding fn must then open a dictation
        // again, shown by the bottom panel.
        QCOMPARE(m_page->currentShortcut(), QStringList{"fn"});
        QVERIFY(!m_defaults->get()->contains("voiceShortcut"));
        QVERIFY(m_page->changeShortcutButton()->isVisible());
        KeyEvents::holdKey(window(), true); // the voice key is alive again
        QVERIFY(m_page->isKeyPressed());
        QVERIFY(controller().bottomPanel());
        KeyEvents::holdKey(window(), false);
    }

    void failureSaysWhyAndTheUserMaySkipOrRetry_data()
    {
        QTest::addColumn<bool>("hasMicrophone");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("message");
        // With no device, the press fails at once with the recording error. With the URL
        // unreachable, audio is captured but the speech request fails with unreachableMessage.
        QTest::newRow("no microphone") << false << false
                                       << QString("Failed to start recording: No microphone was found.");
        QTest::newRow("speech service down") << true << true << DictationController::unreachableMessage();
    }

    void failureSaysWhyAndTheUserMaySkipOrRetry()
    {
        QFETCH(bool, hasMicrophone);
        QFETCH(bool, unreachable);
        QFETCH(QString, message);
        // Set before the press, so the dictation it opens finds no device.
        mics().hasDevice = hasMicrophone;
        if (unreachable)
            qputenv("QUILLO_BACKEND_URL", StandinProcess::unreachableUrl().toString().toUtf8());
        makePage();
        int next = 0;
        // next is a local captured by reference and read after the single click at the end.
        m_page->setNavigation([&next] { ++next; }, {});

        KeyEvents::holdKey(window(), true);
        // Only the row with a device has a microphone to feed.
        if (hasMicrophone)
            mics().last()->feed(VoiceTest::tone(0.3, mics().rate));
        KeyEvents::holdKey(window(), false);
        QTRY_VERIFY(m_page->noticeLabel()->isVisible());
        PracticeTest::verifyNoticeHeard(m_page->noticeLabel());
        // startsWith, because the notice may carry more text after the cause.
        QVERIFY(m_page->noticeLabel()->text().startsWith(message));
        // After a failure the user may skip. Next stays hidden because nothing was transcribed,
        // and the key no longer counts as pressed.
        QVERIFY(m_page->skipButton()->isVisible());
        QVERIFY(!m_page->nextButton()->isVisible());
        QVERIFY(!m_page->isKeyPressed());
        QTRY_VERIFY(!controller().bottomPanel());
        PracticeTest::screenshot(m_host.get(),
            QString("practice-voice-failed-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

        // Both causes are removed before the retry. The URL is process-wide, so restoring it also
        // matters for later cases.
        mics().hasDevice = true;
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        KeyEvents::holdKey(window(), true);
        QVERIFY(!m_page->noticeLabel()->isVisible()); // a new try clears it
        speak();
        KeyEvents::holdKey(window(), false);
        QTRY_VERIFY(m_page->nextButton()->isVisible());
        // A success replaces Skip with Next.
        QVERIFY(!m_page->skipButton()->isVisible());
        m_page->nextButton()->click();
        QCOMPARE(next, 1);
    }

    void leavingThePageStopsListening()
    {
        makePage();
        KeyEvents::holdKey(window(), true);
        QVERIFY(controller().bottomPanel());
        // Leaving while the key is still held stops listening and monitoring, and removes panel
        // and card at once, without waiting for a release.
        m_page->setActive(false);
        QVERIFY(!m_page->isListening());
        QVERIFY(!m_page->practiceDictation().isMonitoring());
        QVERIFY(!controller().bottomPanel());
        QVERIFY(!m_page->card()->isVisible());
        // The held key is released, then pressed again: on an inactive page the press must not
        // start a dictation, so no view model appears.
        KeyEvents::holdKey(window(), false);
        KeyEvents::holdKey(window(), true);
        QVERIFY(!controller().transcriptionViewModel());
    }
};

QTEST_MAIN(TestVoicePractice)
#include "tst_voicepractice.moc"
