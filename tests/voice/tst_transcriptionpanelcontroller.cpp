/*
 * Runs the onboarding practice dictation through TranscriptionPanelController and
 * VoiceViewController, with key events sent to a real shown QWidget, a fake microphone and the
 * m_standin endpoint. init builds both controllers over one set of services and the fake
 * clipboard, shows the window and starts monitoring. The hold key then creates a view model whose
 * transcriber records. The release finalizes, and on success publishes the transcript and puts it
 * on the clipboard. cleanup destroys things in dependency order and requires that no microphone is
 * left active.
 */
#include "DictationFakes.h"
#include "KeyEvents.h"
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "VoiceTestSupport.h"
#include "BottomPanel.h"
#include "DeepgramTranscriber.h"
#include "TranscriptionPanelController.h"
#include "TranscriptionViewModel.h"
#include "VoiceViewController.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// The onboarding's practice dictation, against the stand-in speech endpoint with a fake
// microphone: the hold key in our own window records, the release publishes the transcript (and
// puts it on the clipboard, with no paste chord), and every failure is said once in plain words.
class TestTranscriptionPanelController : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    // Kept for its lifetime over each test. This class writes nothing to it directly.
    TemporaryDefaults m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<VoiceViewController> m_voice;
    std::unique_ptr<TranscriptionPanelController> m_controller;
    // The window must be shown and exposed before key events sent to its handle are delivered.
    std::unique_ptr<QWidget> m_window; // the onboarding window stand-in, where the keys go

    FakeAudioInputFactory& mics() { return m_platform->fakeAudioInputs(); }
    QWindow* window() { return m_window->windowHandle(); }

    // Holds the hold key and speaks half a second of tone once the socket is up.
    void holdAndSpeak()
    {
        KeyEvents::holdKey(window(), true);
        QVERIFY(m_controller->transcriptionViewModel());
        QTRY_VERIFY(m_controller->transcriptionViewModel()->isRecording());
        QTRY_VERIFY(m_controller->transcriptionViewModel()->transcriber()->isConnected());
        // Half a second of tone is fed only after the socket is up, so this audio goes out live
        // rather than from the queue.
        mics().last()->feed(VoiceTest::tone(0.5, mics().rate));
    }

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

    void init()
    {
        // Set in init because another test in the run may leave different timings behind.
        Timings::setCurrent(Timings::fast());
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        QVERIFY(m_standin.reset());
        m_platform = std::make_unique<FakePlatform>();
        const DictationServices services = VoiceTest::services(*m_platform);
        m_voice = std::make_unique<VoiceViewController>(services, &m_platform->fakeClipboard());
        // The controller holds a raw pointer to m_voice, so cleanup destroys the controller first.
        m_controller = std::make_unique<TranscriptionPanelController>(m_voice.get(), services,
            &m_platform->fakeClipboard());
        m_window = std::make_unique<QWidget>();
        m_window->resize(200, 100);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_controller->startMonitoring();
    }

    void cleanup()
    {
        m_controller.reset();
        m_voice.reset();
        m_window.reset();
        // Polled: releasing the microphone may finish after the controllers are gone.
        QTRY_COMPARE(mics().activeCount(), 0); // no practice leaves the microphone open
    }

    void holdKeyRecordsAndReleasePublishesTheTranscript()
    {
        QSignalSpy transcripts(m_controller.get(), &TranscriptionPanelController::currentTranscriptChanged);
        QSignalSpy failures(m_controller.get(), &TranscriptionPanelController::failed);
        holdAndSpeak();
        QVERIFY(m_controller->showTranscriptionView());
        BottomPanel* panel = m_controller->bottomPanel();
        QVERIFY(panel && panel->isVisible());
        // Other modifiers while the key is held are not a second press.
        KeyEvents::click(window(), Qt::Key_Shift, Qt::ControlModifier);
        QCOMPARE(mics().created.size(), 1);

        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(m_controller->currentTranscript(), QString("Hello from the stand-in."));
        QCOMPARE(m_platform->fakeClipboard().text(), QString("Hello from the stand-in."));
        QVERIFY(m_voice->hasCompletedTranscription());
        QTRY_VERIFY(!m_controller->bottomPanel());
        QVERIFY(!m_controller->showTranscriptionView());
        QCOMPARE(transcripts.last().at(0).toString(), QString("Hello from the stand-in."));
        QVERIFY(failures.isEmpty());
        // The transcript is only put on the clipboard, with no key chord sent to paste it.
        QVERIFY(m_platform->fakeKeys().sent.isEmpty()); // our own window takes the text: no paste chord
    }

    void chordWithTheHoldKeyIsNoDictation()
    {
        QSignalSpy failures(m_controller.get(), &TranscriptionPanelController::failed);
        KeyEvents::holdKey(window(), true);
        QVERIFY(m_controller->bottomPanel());
        // Ctrl+C during the hold cancels the practice at once: the panel goes and the release
        // produces no transcript.
        KeyEvents::click(window(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!m_controller->bottomPanel());
        QVERIFY(!m_controller->showTranscriptionView());
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(mics().activeCount(), 0);
        QCOMPARE(m_controller->currentTranscript(), QString());
        QVERIFY(failures.isEmpty()); // nothing to tell: the user copied
    }

    void keysAreWatchedOnlyWhileMonitoring()
    {
        m_controller->stopMonitoring();
        KeyEvents::holdKey(window(), true);
        KeyEvents::holdKey(window(), false);
        QVERIFY(!m_controller->transcriptionViewModel());
        QVERIFY(mics().created.isEmpty());
        // A release with nothing recording does nothing either.
        m_controller->handleFnKey(false);
        QVERIFY(!m_controller->bottomPanel());
    }

    void hiddenAfterReleaseStillPublishes()
    {
        // Delaying the Finalize reply by 100 ms lets hidePanel run before the transcript arrives.
        QVERIFY(m_standin.control("audio", QJsonObject{{"finalizeDelayMs", 100}}));
        holdAndSpeak();
        KeyEvents::holdKey(window(), false);
        m_controller->hidePanel(); // the page was left right after the release
        QVERIFY(!m_controller->bottomPanel());
        QTRY_COMPARE(m_controller->currentTranscript(), QString("Hello from the stand-in."));
    }

    void failuresAreSaidOnce_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<bool>("hasMicrophone");
        QTest::addColumn<bool>("refusedSocket");
        QTest::addColumn<QString>("message");

        // Rows cover no device, an unreachable endpoint, an empty transcript and a server error.
        // Each expects exactly one failed signal with the given text.
        QTest::newRow("no microphone") << QJsonObject() << false << false
                                       << TranscriptionPanelController::noMicrophoneMessage();
        QTest::newRow("speech service out of reach")
            << QJsonObject() << true << true << TranscriptionPanelController::unreachableMessage();
        QTest::newRow("nothing heard") << QJsonObject{{"transcript", ""}} << true << false
                                       << TranscriptionPanelController::nothingHeardMessage();
        QTest::newRow("server error") << QJsonObject{{"errorAfterFrames", 1}, {"errorMessage", "Quota exceeded"}}
                                      << true << false << "Transcription error: Quota exceeded";
    }

    void failuresAreSaidOnce()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(bool, hasMicrophone);
        QFETCH(bool, refusedSocket);
        QFETCH(QString, message);

        QVERIFY(m_standin.control("audio", scenario));
        mics().hasDevice = hasMicrophone;
        if (refusedSocket)
            qputenv("QUILLO_BACKEND_URL", StandinProcess::unreachableUrl().toString().toUtf8());
        QSignalSpy failures(m_controller.get(), &TranscriptionPanelController::failed);

        KeyEvents::holdKey(window(), true);
        if (hasMicrophone) {
            QTRY_VERIFY(mics().last());
            // The connection is awaited only when the endpoint is reachable. Otherwise the tone
            // goes into the queue.
            if (!refusedSocket)
                QTRY_VERIFY(m_controller->transcriptionViewModel()->transcriber()->isConnected());
            mics().last()->feed(VoiceTest::tone(0.5, mics().rate));
        }
        KeyEvents::holdKey(window(), false);

        QTRY_COMPARE(failures.count(), 1);
        QCOMPARE(failures[0][0].toString(), message);
        QTRY_VERIFY(!m_controller->bottomPanel());
        QVERIFY(!m_controller->showTranscriptionView());
        QCOMPARE(m_controller->currentTranscript(), QString());
        // A failure must leave the clipboard untouched, not just empty.
        QCOMPARE(m_platform->fakeClipboard().changeCount(), 0u);
        QVERIFY(!m_voice->hasCompletedTranscription());
        QTRY_COMPARE(mics().activeCount(), 0); // ended for good: a late report says nothing more
        // Checked again after the session has fully ended, so a late report adds no second
        // message.
        QCOMPARE(failures.count(), 1);

        // The user simply tries again.
        mics().hasDevice = true;
        // Restores the reachable endpoint and a blank scenario so the retry runs as a normal
        // practice.
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        QVERIFY(m_standin.control("audio", QJsonObject()));
        holdAndSpeak();
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(m_controller->currentTranscript(), QString("Hello from the stand-in."));
    }

    // Stopping twice finalizes once. While cleanup runs the old transcriber stays in place, and
    // afterwards it is replaced by a new one.
    void voiceRecordFinalizesOnce()
    {
        // Its own client is never started: stopping finalizes it once and gives it a new one.
        DeepgramTranscriber* first = m_voice->transcriber();
        m_voice->stopRecording();
        m_voice->stopRecording();
        QVERIFY(m_voice->isCleaningUp());
        QTRY_VERIFY(!m_voice->isCleaningUp());
        QVERIFY(m_voice->transcriber() != first);
        QVERIFY(m_voice->showCompletion());
        QVERIFY(!m_voice->hasCompletedTranscription()); // nothing was said
    }
};

// QTEST_MAIN provides the widgets application that the QWidget window and the bottom panel need.
QTEST_MAIN(TestTranscriptionPanelController)
#include "tst_transcriptionpanelcontroller.moc"
