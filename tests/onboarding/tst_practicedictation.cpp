#include "PracticeTestSupport.h"

#include "BottomPanel.h"
#include "SpeechTranscriber.h"
#include "DictationController.h"
#include "Timings.h"
#include "TranscriptionViewModel.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// The onboarding's practice dictation, the application's own dictation lifecycle against the
// stand-in speech endpoint with a fake microphone: the hold key in our own window records, the
// release hands the transcript to the practice (with no paste chord, and the user's clipboard left
// as it was), and every failure is said once, in the words real dictation uses.
class TestPracticeDictation : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    TemporaryDefaults m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<PracticeDictation> m_practice;
    std::unique_ptr<QWidget> m_window; // the onboarding window stand-in, where the keys go

    FakeAudioInputFactory& mics() { return m_platform->fakeAudioInputs(); }
    QWindow* window() { return m_window->windowHandle(); }
    DictationController& dictation() { return m_practice->dictation(); }

    // Holds the hold key and speaks half a second of tone once the socket is up.
    void holdAndSpeak()
    {
        KeyEvents::holdKey(window(), true);
        PracticeTest::speakOnceConnected(dictation(), mics());
    }

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

    void init()
    {
        Timings::setCurrent(Timings::fast());
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        QVERIFY(m_standin.reset());
        m_platform = std::make_unique<FakePlatform>();
        m_practice = PracticeTest::dictation(*m_platform);
        m_window = std::make_unique<QWidget>();
        m_window->resize(200, 100);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_practice->startMonitoring();
    }

    void cleanup()
    {
        m_practice.reset();
        m_window.reset();
        QTRY_COMPARE(mics().activeCount(), 0); // no practice leaves the microphone open
    }

    void holdKeyRecordsAndReleaseHandsOverTheTranscript()
    {
        QSignalSpy transcripts(m_practice.get(), &PracticeDictation::transcribed);
        QSignalSpy failures(m_practice.get(), &PracticeDictation::failed);
        holdAndSpeak();
        QVERIFY(m_practice->isShowing());
        BottomPanel* panel = dictation().bottomPanel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->accessibleName(), QString("Practice dictation"));
        // Other modifiers while the key is held are not a second press.
        KeyEvents::click(window(), Qt::Key_Shift, Qt::ControlModifier);
        QCOMPARE(mics().created.size(), 1);

        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(transcripts.count(), 1);
        QCOMPARE(transcripts[0][0].toString(), QString("Hello from the stand-in."));
        QCOMPARE(m_platform->fakeClipboard().changeCount(), 0u);
        QTRY_VERIFY(!dictation().bottomPanel());
        QVERIFY(!m_practice->isShowing());
        QVERIFY(failures.isEmpty());
        QVERIFY(m_platform->fakeKeys().sent.isEmpty()); // our own window takes the text: no paste chord
    }

    // What the user copied before the practice is still there after it, every format of it, a
    // transcript that comes after the time-out included: the practice takes the text into its box.
    void usersClipboardStaysAsItWas_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<bool>("late");
        QTest::newRow("text") << false << false;
        QTest::newRow("text and an image") << true << false;
        QTest::newRow("late transcript") << true << true;
    }

    void usersClipboardStaysAsItWas()
    {
        QFETCH(bool, withImage);
        QFETCH(bool, late);
        FakeClipboardService& clipboard = m_platform->fakeClipboard();
        QMap<QString, QByteArray> copied{{"text/plain", "what the user copied"}};
        if (withImage)
            copied.insert("image/png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, '\1'));
        clipboard.setContent(copied);
        const quint64 changes = clipboard.changeCount();
        if (late) {
            Timings timings = Timings::fast();
            timings.dictationFinalizeWaitMs = 60000; // the service answers late, but within its own wait
            Timings::setCurrent(timings);
            QVERIFY(m_standin.control("audio", QJsonObject{{"finalizeReply", "none"}}));
        }
        QSignalSpy transcripts(m_practice.get(), &PracticeDictation::transcribed);
        QSignalSpy failures(m_practice.get(), &PracticeDictation::failed);

        holdAndSpeak();
        KeyEvents::holdKey(window(), false);
        if (late) {
            QTRY_COMPARE(failures.count(), 1);
            QCOMPARE(failures[0][0].toString(), QString("The transcript is late."));
            QTRY_VERIFY(!dictation().bottomPanel());
            QVERIFY(m_standin.control("audio",
                QJsonObject{{"send", R"({"event":"finalize_result","transcript":"late words"})"}}));
        }
        QTRY_COMPARE(transcripts.count(), 1);
        QCOMPARE(transcripts[0][0].toString(), QString(late ? "late words" : "Hello from the stand-in."));
        QCOMPARE(m_practice->currentTranscript(), transcripts[0][0].toString());
        QTRY_VERIFY(!dictation().bottomPanel());
        QCOMPARE(clipboard.content, copied);
        QCOMPARE(clipboard.changeCount(), changes);
        QCOMPARE(clipboard.snapshots + clipboard.restores, 0); // not even borrowed
        QCOMPARE(failures.count(), late ? 1 : 0);
    }

    // The practice's panel is its own small one. What the speech service hears comes as it is
    // heard; a dictation that gives nothing in the end takes its texts back.
    void panelSizeAndTextsAsTheyCome()
    {
        QVERIFY(m_standin.control("audio", QJsonObject{{"interim", QJsonArray{"Hello", "Hello from"}}}));
        QSignalSpy texts(m_practice.get(), &PracticeDictation::transcriptUpdated);
        QSignalSpy transcripts(m_practice.get(), &PracticeDictation::transcribed);
        holdAndSpeak();
        QCOMPARE(dictation().bottomPanel()->size(), QSize(180, 30));
        QTRY_COMPARE(texts.count(), 2);
        QCOMPARE(texts[1][0].toString(), QString("Hello from"));
        QCOMPARE(m_practice->currentTranscript(), QString("Hello from"));
        QVERIFY(transcripts.isEmpty()); // not before the release
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(transcripts.count(), 1);
        QCOMPARE(transcripts[0], (QVariantList{"Hello from the stand-in.", false}));
        QCOMPARE(m_practice->currentTranscript(), QString("Hello from the stand-in."));
        QTRY_VERIFY(!dictation().bottomPanel());

        // The same text again is said to be a repeat; after clearTranscript() it counts anew.
        holdAndSpeak();
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(transcripts.count(), 2);
        QCOMPARE(transcripts[1], (QVariantList{"Hello from the stand-in.", true}));
        QTRY_VERIFY(!dictation().bottomPanel());
        m_practice->clearTranscript();
        QCOMPARE(m_practice->currentTranscript(), QString());
        holdAndSpeak();
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(transcripts.count(), 3);
        QCOMPARE(transcripts[2], (QVariantList{"Hello from the stand-in.", false}));
        QTRY_VERIFY(!dictation().bottomPanel());

        // Heard, then nothing recognised: the texts are taken back.
        QVERIFY(m_standin.control("audio", QJsonObject{{"interim", QJsonArray{"Mumble"}}, {"transcript", ""}}));
        QSignalSpy withdrawn(m_practice.get(), &PracticeDictation::transcriptWithdrawn);
        holdAndSpeak();
        QTRY_COMPARE(m_practice->currentTranscript(), QString("Mumble"));
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(withdrawn.count(), 1);
        QCOMPARE(m_practice->currentTranscript(), QString("Hello from the stand-in."));
        QCOMPARE(transcripts.count(), 3);
    }

    // A page's own voice shortcut dictates beside the hold key: its key with exactly its
    // modifiers starts, repeats start nothing, lifting the key alone goes on, a modifier ends.
    void voiceShortcutBesideTheHoldKey()
    {
        m_practice->setVoiceShortcut({"⌥", "T"});
        QSignalSpy held(m_practice.get(), &PracticeDictation::voiceKeyHeldChanged);
        QSignalSpy transcripts(m_practice.get(), &PracticeDictation::transcribed);
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_T, Qt::AltModifier | Qt::ShiftModifier);
        QVERIFY(!dictation().transcriptionViewModel());
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_T, Qt::AltModifier);
        QVERIFY(m_practice->isVoiceKeyHeld());
        PracticeTest::speakOnceConnected(dictation(), mics());
        KeyEvents::send(window(), QEvent::KeyPress, Qt::Key_T, Qt::AltModifier, 0, true);
        KeyEvents::send(window(), QEvent::KeyRelease, Qt::Key_T, Qt::AltModifier);
        QCOMPARE(mics().created.size(), 1);
        QVERIFY(dictation().transcriptionViewModel()->isRecording());
        KeyEvents::send(window(), QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
        QVERIFY(!m_practice->isVoiceKeyHeld());
        QTRY_COMPARE(transcripts.count(), 1);
        QCOMPARE(held.count(), 2);
        QTRY_VERIFY(!dictation().bottomPanel());

        // The hold key still dictates, without being the page's voice key.
        holdAndSpeak();
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(transcripts.count(), 2);
        QCOMPARE(held.count(), 2);
    }

    void chordWithTheHoldKeyIsNoDictation()
    {
        QSignalSpy transcripts(m_practice.get(), &PracticeDictation::transcribed);
        QSignalSpy failures(m_practice.get(), &PracticeDictation::failed);
        KeyEvents::holdKey(window(), true);
        QVERIFY(dictation().bottomPanel());
        KeyEvents::click(window(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!dictation().bottomPanel());
        QVERIFY(!m_practice->isShowing());
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(mics().activeCount(), 0);
        QVERIFY(transcripts.isEmpty());
        QVERIFY(failures.isEmpty()); // nothing to tell: the user copied
    }

    void keysAreWatchedOnlyWhileMonitoring()
    {
        m_practice->stopMonitoring();
        KeyEvents::holdKey(window(), true);
        KeyEvents::holdKey(window(), false);
        QVERIFY(!dictation().transcriptionViewModel());
        QVERIFY(mics().created.isEmpty());
        // A release with nothing recording does nothing either.
        m_practice->handleVoiceKey(false);
        QVERIFY(!dictation().bottomPanel());
    }

    void hiddenAfterReleaseStillHandsOver()
    {
        QVERIFY(m_standin.control("audio", QJsonObject{{"finalizeDelayMs", 100}}));
        QSignalSpy transcripts(m_practice.get(), &PracticeDictation::transcribed);
        holdAndSpeak();
        KeyEvents::holdKey(window(), false);
        m_practice->hidePanel(); // the page was left right after the release
        QVERIFY(!dictation().bottomPanel());
        QTRY_COMPARE(transcripts.count(), 1);
        QCOMPARE(transcripts[0][0].toString(), QString("Hello from the stand-in."));
    }

    void failuresAreSaidOnce_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<bool>("hasMicrophone");
        QTest::addColumn<bool>("refusedSocket");
        QTest::addColumn<QString>("message");

        QTest::newRow("no microphone") << QJsonObject() << false << false
                                       << "Failed to start recording: No microphone was found.";
        QTest::newRow("speech service out of reach")
            << QJsonObject() << true << true << DictationController::unreachableMessage();
        QTest::newRow("nothing heard") << QJsonObject{{"transcript", ""}} << true << false
                                       << DictationController::emptyTranscriptMessage();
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
        QSignalSpy transcripts(m_practice.get(), &PracticeDictation::transcribed);
        QSignalSpy failures(m_practice.get(), &PracticeDictation::failed);

        KeyEvents::holdKey(window(), true);
        if (hasMicrophone) {
            QTRY_VERIFY(mics().last());
            if (!refusedSocket)
                QTRY_VERIFY(dictation().transcriptionViewModel()->transcriber()->isConnected());
            mics().last()->feed(VoiceTest::tone(0.5, mics().rate));
        }
        KeyEvents::holdKey(window(), false);

        QTRY_COMPARE(failures.count(), 1);
        QCOMPARE(failures[0][0].toString(), message);
        QTRY_VERIFY(!dictation().bottomPanel());
        QVERIFY(!m_practice->isShowing());
        QVERIFY(transcripts.isEmpty());
        QCOMPARE(m_platform->fakeClipboard().changeCount(), 0u);
        QTRY_COMPARE(mics().activeCount(), 0); // ended for good: a late report says nothing more
        QCOMPARE(failures.count(), 1);

        // The user simply tries again.
        mics().hasDevice = true;
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        QVERIFY(m_standin.control("audio", QJsonObject()));
        holdAndSpeak();
        KeyEvents::holdKey(window(), false);
        QTRY_COMPARE(transcripts.count(), 1);
        QCOMPARE(transcripts[0][0].toString(), QString("Hello from the stand-in."));
    }
};

QTEST_MAIN(TestPracticeDictation)
#include "tst_practicedictation.moc"
