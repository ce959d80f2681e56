#include "ClipboardLoan.h"
#include "DictationFakes.h"
#include "LogCapture.h"
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "VoiceTestSupport.h"
#include "BottomPanel.h"
#include "SpeechTranscriber.h"
#include "DictationContext.h"
#include "DictationController.h"
#include "TranscriptionView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using Outcome = DictationController::Outcome;
Q_DECLARE_METATYPE(Outcome)

using VoiceTest::FakeCaretPaster;
using VoiceTest::FakeDictationShell;

// Push-to-talk from key press to paste, against the stand-in speech endpoint with a fake microphone.
class TestDictationController : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    TemporaryDefaults m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<VoiceTest::CountingContext> m_context;
    std::unique_ptr<FakeDictationShell> m_shell;
    std::unique_ptr<FakeCaretPaster> m_paster;
    std::unique_ptr<ClipboardLoans> m_loans;
    std::unique_ptr<DictationController> m_controller;

    FakeAudioInputFactory& mics() { return m_platform->fakeAudioInputs(); }
    const QStringList& pastes() const { return m_paster->pastes; }
    const QStringList& notices() const { return m_shell->notices; }
    FakeClipboardService& clipboard() { return m_platform->fakeClipboard(); }
    void advanceClock(int ms) { m_platform->fakeClock().current = m_platform->fakeClock().current.addMSecs(ms); }

    SpeechTranscriber* client() { return m_controller->transcriptionViewModel()->transcriber(); }
    QJsonObject connection(int index) { return VoiceTest::audioConnections(m_standin).at(index).toObject(); }

    // Holds the key (the hold key, or the shortcut) until the dictation has started, and speaks
    // half a second of tone once the socket is up.
    void pressAndSpeak(bool expectConnection = true, bool shortcut = false, quint64 since = 0)
    {
        QSignalSpy started(m_controller.get(), &DictationController::dictationStarted);
        if (shortcut)
            m_controller->holdToTranscribeKeyDown(since);
        else
            m_controller->handleVoiceKey(true, since);
        QVERIFY(!started.isEmpty() || started.wait(5000));
        QVERIFY(m_controller->transcriptionViewModel());
        if (!m_controller->transcriptionViewModel()->isRecording())
            return;
        if (expectConnection)
            QTRY_VERIFY(client()->isConnected());
        mics().last()->feed(VoiceTest::tone(0.5, mics().rate));
    }

    void letGo(bool shortcut = false)
    {
        if (shortcut)
            m_controller->holdToTranscribeKeyUp();
        else
            m_controller->handleVoiceKey(false);
    }

    void release()
    {
        advanceClock(2000); // past the release debounce
        letGo();
    }

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

    void init()
    {
        Timings::setCurrent(Timings::fast());
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        QVERIFY(m_standin.reset());
        m_defaults->setBool("isFnKeyEnabled", true);
        m_platform = std::make_unique<FakePlatform>();
        m_platform->fakeWindows().addWindow(0x1200003, "Editor", "notes.txt", 4242);
        m_context = std::make_unique<VoiceTest::CountingContext>(*m_platform);
        m_shell = std::make_unique<FakeDictationShell>();
        m_paster = std::make_unique<FakeCaretPaster>();
        m_loans = std::make_unique<ClipboardLoans>(clipboard());
        m_paster->loans = m_loans.get();
        m_controller = std::make_unique<DictationController>(*m_shell, *m_paster,
            VoiceTest::services(*m_platform, m_context.get()));
    }

    void cleanup()
    {
        m_controller.reset();
        QTRY_COMPARE(mics().activeCount(), 0); // no dictation leaves the microphone open
    }

    // The transcript is for the window active when the dictation began, whichever window has the
    // focus at the release (a second start may have raised our dashboard meanwhile).
    void transcriptIsForTheWindowDictatedIn()
    {
        DictationServices services = VoiceTest::services(*m_platform, m_context.get());
        services.windows = &m_platform->fakeWindows();
        m_controller = std::make_unique<DictationController>(*m_shell, *m_paster, services);
        pressAndSpeak();
        // The display never takes the keyboard, not even when another window closes meanwhile.
        QVERIFY(m_controller->bottomPanel());
        QCOMPARE(m_platform->fakeWindows().takesFocus.value(m_controller->bottomPanel()->winId(), true), false);
        m_platform->fakeWindows().addWindow(0x1a00003, "Quillo", "Quillo", QCoreApplication::applicationPid());
        release();
        QTRY_COMPARE(pastes(), QStringList{"Hello from the stand-in."});
        QCOMPARE(m_paster->targets, QList<quint64>{0x1200003});
    }

    // The transcript's paste counts the user's keys from the key's press (its mark), not from its
    // own ask: one typed while the transcript was made keeps it off the window.
    void transcriptCountsTheUsersKeysFromThePress_data()
    {
        QTest::addColumn<bool>("shortcut");
        QTest::newRow("hold key") << false;
        QTest::newRow("shortcut") << true;
    }
    void transcriptCountsTheUsersKeysFromThePress()
    {
        QFETCH(bool, shortcut);
        const quint64 press = m_loans->mark();
        m_loans->mark(); // a later one: the paste's ask
        pressAndSpeak(true, shortcut, press);
        advanceClock(2000);
        letGo(shortcut);
        QTRY_COMPARE(pastes().size(), 1);
        QCOMPARE(m_paster->sinces, QList<quint64>{press});
    }

    void holdSpeakReleasePastes()
    {
        QSignalSpy ended(m_controller.get(), &DictationController::dictationEnded);
        pressAndSpeak();
        BottomPanel* panel = m_controller->bottomPanel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->size(), QSize(100, 40));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(panel->geometry().center().x(), screen.center().x());
        QVERIFY(panel->geometry().bottom() <= QGuiApplication::primaryScreen()->availableGeometry().bottom());
        QCOMPARE(mics().activeCount(), 1);

        release();
        QTRY_COMPARE(pastes(), QStringList{"Hello from the stand-in."});
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended[0][1].value<Outcome>(), Outcome::Pasted);
        QTRY_VERIFY(!m_controller->bottomPanel());
        QCOMPARE(clipboard().changeCount(), 0u); // the paster alone writes it
        QCOMPARE(mics().activeCount(), 0);
        QVERIFY(notices().isEmpty());
        QTRY_COMPARE(m_platform->fakeSoundOutput().playedNames(), (QStringList{"start_sound", "end_sound"}));

        // Where the user dictates, and this machine's id, travel with the audio.
        const QJsonObject config = VoiceTest::audioConnections(m_standin)[0].toObject().value("config").toObject();
        QCOMPARE(config.value("appName").toString(), QString("Editor"));
        QCOMPARE(config.value("windowName").toString(), QString("notes.txt"));
        QCOMPARE(config.value("inputSource").toString(), QString("English (US)"));
        QCOMPARE(config.value("device_id").toString(), *deviceIdentifier(m_platform->fakeMachineId()));
    }

    void failuresShowWhyAndPasteNothing_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<bool>("hasMicrophone");
        QTest::addColumn<bool>("refusedSocket");
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<bool>("failsWhileHeld");
        QTest::addColumn<QString>("sentAfterRelease"); // the service says this once Finalize has arrived
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("pastes");

        const QString noAnswer = "No transcript came back. Please try again.";
        const QJsonObject silent{{"finalizeReply", "none"}};
        QTest::newRow("no microphone") << QJsonObject() << false << false << false << false << true << QString()
                                       << Outcome::Failed << "Failed to start recording: No microphone was found."
                                       << QStringList();
        QTest::newRow("socket refused") << QJsonObject() << true << true << false << false << false << QString()
                                        << Outcome::Unreachable
                                        << "Quillo could not reach its server. Nothing was pasted." << QStringList();
        QTest::newRow("server error event")
            << QJsonObject{{"errorAfterFrames", 1}, {"errorMessage", "Quota exceeded"}} << true << false << false
            << false << true << QString() << Outcome::Failed << "Transcription error: Quota exceeded" << QStringList();
        QTest::newRow("server error event after the release")
            << silent << true << false << false << false << false
            << R"({"event":"error","error":"quota","message":"Quota exceeded"})" << Outcome::Failed
            << "Transcription error: Quota exceeded" << QStringList();
        QTest::newRow("Finalize never answered") << silent << true << false << false << false << false << QString()
                                                 << Outcome::NoTranscript << noAnswer << QStringList();
        QTest::newRow("empty transcript")
            << QJsonObject{{"transcript", ""}} << true << false << false << false << false << QString()
            << Outcome::EmptyTranscript << "No speech was recognised." << QStringList();
        // With no other microphone the dictation goes on without audio: what was said is pasted.
        QTest::newRow("microphone unplugged, none left")
            << QJsonObject() << true << false << true << false << false << QString() << Outcome::Pasted << QString()
            << QStringList{"Hello from the stand-in."};
        QTest::newRow("onboarding open") << QJsonObject() << true << false << false << true << false << QString()
                                         << Outcome::OnboardingSkipped << QString() << QStringList();
        QTest::newRow("malformed and unknown events")
            << QJsonObject{{"sendOnConnect",
                   QJsonArray{"not json", "[]", R"({"event":"bogus","transcript":"x"})", R"({"event":"speech_final"})",
                       R"({"event":"error","message":"no code"})"}}}
            << true << false << false << false << false << QString() << Outcome::Pasted << QString()
            << QStringList{"Hello from the stand-in."};
    }

    void failuresShowWhyAndPasteNothing()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(bool, hasMicrophone);
        QFETCH(bool, refusedSocket);
        QFETCH(bool, unplug);
        QFETCH(bool, onboarding);
        QFETCH(bool, failsWhileHeld);
        QFETCH(QString, sentAfterRelease);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        QFETCH(QStringList, pastes);

        QVERIFY(m_standin.control("audio", scenario));
        if (!sentAfterRelease.isEmpty()) {
            Timings timings = Timings::fast();
            timings.dictationFinalizeWaitMs = 10000; // the service's word comes first
            timings.dictationPasteTimeoutMs = 20000;
            Timings::setCurrent(timings);
        }
        mics().hasDevice = hasMicrophone;
        if (refusedSocket)
            qputenv("QUILLO_BACKEND_URL", StandinProcess::unreachableUrl().toString().toUtf8());
        m_shell->onboardingVisible = onboarding;
        QSignalSpy ended(m_controller.get(), &DictationController::dictationEnded);
        QSignalSpy messages(m_controller.get(), &DictationController::messageShown);
        LogCapture log;

        pressAndSpeak(!refusedSocket);
        const QPointer<TranscriptionViewModel> dictation = m_controller->transcriptionViewModel();
        if (unplug) {
            mics().hasDevice = false;
            mics().last()->loseDevice();
        }
        if (failsWhileHeld) {
            QTRY_COMPARE(ended.count(), 1);
            QCOMPARE(mics().activeCount(), 0); // released before the key is
        }
        release(); // changes nothing after a failure
        if (!sentAfterRelease.isEmpty()) {
            QTRY_COMPARE(connection(0).value("finalizes").toInt(), 1);
            QVERIFY(m_standin.control("audio", QJsonObject{{"send", sentAfterRelease}}));
        }

        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended[0][1].value<Outcome>(), outcome);
        QTRY_VERIFY(!m_controller->bottomPanel());
        QCOMPARE(this->pastes(), pastes);
        QCOMPARE(clipboard().changeCount(), 0u);
        QCOMPARE(mics().activeCount(), 0);
        if (message.isEmpty()) {
            QCOMPARE(messages.count(), 0);
        } else {
            QCOMPARE(messages.count(), 1);
            QCOMPARE(messages[0][1].toString(), message);
        }
        // The server's own words reach the user, never the log.
        if (scenario.contains("errorMessage"))
            QCOMPARE(log.containing(scenario.value("errorMessage").toString()), QStringList());
        QTRY_VERIFY(!dictation); // nothing of it stays in memory
    }

    // Where the text is, and why it was not pasted, told once: in a notice, which stays its time
    // (the display, already closing for the paste, would show it for what is left of that, cut to a
    // line). A dictation started in one of Quillo's own windows that takes no text (the reminder,
    // closed during the hold) says so, naming the window where the shell names it.
    void unpastedTranscriptIsToldOnceInANotice_data()
    {
        QTest::addColumn<Paster::Outcome>("outcome");
        QTest::addColumn<QString>("ownWindow"); // the name the shell gives the window dictated in
        QTest::addColumn<QString>("message");
        QTest::newRow("the window changed") << Paster::Outcome::NotActivated << QString()
                                            << "Your dictation could not be pasted. It is on the clipboard.";
        QTest::newRow("started in one of Quillo's windows")
            << Paster::Outcome::OwnWindow << QString()
            << "Your dictation could not be pasted: it was started in a Quillo window that takes no text, such as "
               "the reminder. It is on the clipboard.";
        QTest::newRow("started in Quillo's reminder, closed during the hold")
            << Paster::Outcome::OwnWindowClosed << "reminder"
            << "Your dictation could not be pasted: it was started in Quillo's reminder, which has closed since. "
               "Your clipboard now holds the transcript.";
        QTest::newRow("started in Quillo's dashboard")
            << Paster::Outcome::OwnWindow << "dashboard"
            << "Your dictation could not be pasted: it was started in Quillo's dashboard, which takes no text. "
               "Your clipboard now holds the transcript.";
    }
    void unpastedTranscriptIsToldOnceInANotice()
    {
        QFETCH(Paster::Outcome, outcome);
        QFETCH(QString, ownWindow);
        QFETCH(QString, message);
        DictationServices services = VoiceTest::services(*m_platform, m_context.get());
        services.windows = &m_platform->fakeWindows();
        m_controller = std::make_unique<DictationController>(*m_shell, *m_paster, services);
        if (!ownWindow.isEmpty())
            m_shell->ownWindows.insert(m_platform->fakeWindows().activeWindowId(), ownWindow);
        m_paster->works = false;
        m_paster->outcome = outcome;
        QSignalSpy ended(m_controller.get(), &DictationController::dictationEnded);
        QSignalSpy messages(m_controller.get(), &DictationController::messageShown);
        pressAndSpeak();
        QVERIFY(m_controller->display());
        QSignalSpy faces(m_controller->display(), &TranscriptionView::faceChanged);
        release();

        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended[0][1].value<Outcome>(), Outcome::NotPasted);
        QCOMPARE(pastes(), QStringList{"Hello from the stand-in."});
        QCOMPARE(notices(), QStringList{message});
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages[0][1].toString(), message);
        QTRY_VERIFY(!m_controller->bottomPanel());
        for (const QList<QVariant>& face : std::as_const(faces))
            QVERIFY(face[0].value<TranscriptionView::Face>() != TranscriptionView::Face::Message);
    }

    // The display says "Pasted!" only once the paste went. While the paste waits for its turn (behind
    // another paste not read yet) it shows that it waits; a paste that then does not go never shows
    // "Pasted!", and the notice tells where the text is.
    void pastedOnlyOnceThePasteWent_data()
    {
        QTest::addColumn<bool>("pasted");
        QTest::newRow("pasted after its wait") << true;
        QTest::newRow("not pasted after its wait") << false;
    }
    void pastedOnlyOnceThePasteWent()
    {
        QFETCH(bool, pasted);
        m_paster->holdAnswers = true;
        pressAndSpeak();
        QPointer<TranscriptionView> display = m_controller->display();
        QVERIFY(display);
        QSignalSpy faces(display.data(), &TranscriptionView::faceChanged);
        release();
        QTRY_COMPARE(pastes().size(), 1);
        QTRY_VERIFY(!display || display->face() == TranscriptionView::Face::Pasting);
        QVERIFY2(display, "the display closed before its paste went");
        QCOMPARE(display->face(), TranscriptionView::Face::Pasting);
        QCOMPARE(display->spokenState(), QString("Pasting"));
        const auto saidPasted = [&faces] {
            return std::any_of(faces.cbegin(), faces.cend(), [](const QList<QVariant>& face) {
                return face[0].value<TranscriptionView::Face>() == TranscriptionView::Face::Pasted;
            });
        };
        QVERIFY(!saidPasted());

        m_paster->answerHeld(pasted ? Paster::Outcome::Pasted : Paster::Outcome::NotActivated);
        if (pasted) {
            QTRY_VERIFY(saidPasted());
            QVERIFY(notices().isEmpty());
        } else {
            QCOMPARE(notices(), QStringList{DictationController::notPastedMessage()});
        }
        QTRY_VERIFY(!m_controller->bottomPanel());
        QCOMPARE(saidPasted(), pasted);
    }

    void newPressStopsTheRunningDictation_data()
    {
        QTest::addColumn<bool>("releasedFirst");
        QTest::newRow("while it records") << false;
        QTest::newRow("while it waits for its transcript") << true;
    }

    void newPressStopsTheRunningDictation()
    {
        QFETCH(bool, releasedFirst);
        QVERIFY(m_standin.control("audio", QJsonObject{{"finalizeDelayMs", 100}}));
        QSignalSpy ended(m_controller.get(), &DictationController::dictationEnded);
        pressAndSpeak();
        QPointer<TranscriptionViewModel> first = m_controller->transcriptionViewModel();
        FakeAudioInput* firstMic = mics().last();
        if (releasedFirst)
            release();

        pressAndSpeak();
        QVERIFY(m_controller->transcriptionViewModel() != first);
        QVERIFY(!firstMic || !firstMic->isActive());
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended[0][0].toULongLong(), 1u);
        QCOMPARE(ended[0][1].value<Outcome>(), Outcome::Superseded);
        QCOMPARE(notices().size(), 1);

        release();
        QTRY_COMPARE(ended.count(), 2);
        QCOMPARE(ended[1][1].value<Outcome>(), Outcome::Pasted);
        QTRY_VERIFY(!first); // the first dictation's answer came and was dropped
        QCOMPARE(pastes().size(), 1);
    }

    // A second dictation released soon after the first: the release is put off until the debounce
    // has passed, never dropped, so the microphone does not stay open with no key held.
    void releaseWithinTheDebounceFinishesOnceItPasses_data()
    {
        QTest::addColumn<bool>("shortcut");
        QTest::addColumn<int>("sinceLastRelease"); // in debounce windows, by the clock
        QTest::addColumn<bool>("putOff");
        QTest::newRow("hold key, at once") << false << 0 << true;
        QTest::newRow("hold key, at the end of the window") << false << 1 << true;
        QTest::newRow("shortcut, at once") << true << 0 << true;
        QTest::newRow("hold key, after the window") << false << 2 << false;
    }

    void releaseWithinTheDebounceFinishesOnceItPasses()
    {
        QFETCH(bool, shortcut);
        QFETCH(int, sinceLastRelease);
        QFETCH(bool, putOff);
        const int window = Timings::current().dictationReleaseDebounceMs;
        pressAndSpeak(true, shortcut);
        advanceClock(2 * window);
        letGo(shortcut);
        QTRY_COMPARE(pastes().size(), 1);

        pressAndSpeak(true, shortcut);
        advanceClock(sinceLastRelease == 2 ? window + 1 : sinceLastRelease * window);
        letGo(shortcut);
        QCOMPARE(m_controller->transcriptionViewModel()->isRecording(), putOff);
        QTRY_COMPARE(pastes().size(), 2);
        QCOMPARE(mics().activeCount(), 0);
        QCOMPARE(connection(1).value("finalizes").toInt(), 1);
        QTRY_VERIFY(!connection(1).value("open").toBool());
    }

    void transcriptAfterTheTimeOutGoesToTheClipboardOnly()
    {
        Timings timings = Timings::fast();
        timings.dictationFinalizeWaitMs = 60000; // the service answers late, but within its own wait
        Timings::setCurrent(timings);
        QVERIFY(m_standin.control("audio", QJsonObject{{"finalizeReply", "none"}}));
        QSignalSpy ended(m_controller.get(), &DictationController::dictationEnded);
        QSignalSpy messages(m_controller.get(), &DictationController::messageShown);

        m_controller->holdToTranscribeKeyDown();
        QVERIFY(m_defaults->boolValue("isHoldToTranscribeEnabled", false));
        QTRY_VERIFY(client()->isConnected());
        mics().last()->feed(VoiceTest::tone(0.5, mics().rate));
        advanceClock(2000);
        m_controller->holdToTranscribeKeyUp();
        QTRY_VERIFY(!m_controller->bottomPanel()); // the shortcut's time-out closed the panel, saying why
        QCOMPARE(messages.count(), 1);
        QCOMPARE(ended.count(), 0);

        // An earlier paste elsewhere still waits for its reader: the late transcript takes its turn
        // behind it, never over it (that reader must get its own text).
        constexpr quint64 pastedInto = 0x1200003;
        QObject earlierPaste;
        ClipboardLoan* paste = nullptr;
        m_loans->borrow(&earlierPaste, false, [&](ClipboardLoan& loan) { paste = &loan; });
        QTRY_VERIFY(paste);
        paste->offer("pasted before", false);
        paste->watchReader(pastedInto);
        paste->awaitReader(60000, [&](ClipboardLoan::Read) { paste->giveBack(); });

        QVERIFY(m_standin.control("audio",
            QJsonObject{{"send", R"({"event":"finalize_result","transcript":"late words"})"}}));
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended[0][1].value<Outcome>(), Outcome::LateToClipboard);
        QCOMPARE(clipboard().text(), QString("pasted before"));
        QVERIFY(notices().isEmpty()); // told once it is on the clipboard, not before
        emit clipboard().offeredTextRead(pastedInto);
        QTRY_COMPARE(clipboard().text(), QString("late words"));
        QTRY_COMPARE(notices(), QStringList{DictationController::lateMessage()});
        QVERIFY(pastes().isEmpty());
    }

    // The settings decide whether a press counts (the hold key until another choice is stored); the
    // release of a press that counted always does.
    void voiceKeyPressesCountOnlyWhileEnabled()
    {
        m_defaults->setBool("isFnKeyEnabled", false);
        m_defaults->remove("isHoldToTranscribeEnabled");
        m_controller->handleVoiceKey(true);
        QVERIFY(!m_controller->isHoldPending());
        QVERIFY(!m_controller->transcriptionViewModel());
        QVERIFY(!m_controller->bottomPanel());
        QCOMPARE(mics().created.size(), 0);
        m_controller->handleVoiceKey(false);

        m_defaults->remove("isFnKeyEnabled"); // never chosen: the hold key dictates
        pressAndSpeak();
        m_defaults->setBool("isFnKeyEnabled", false);
        release();
        QTRY_COMPARE(pastes().size(), 1);
        QCOMPARE(mics().activeCount(), 0);
    }

    // The hold key is a modifier too. Until it has been held alone for a moment only the
    // microphone runs, into memory; another key, or letting go, drops that without a trace.
    void holdKeyThatIsNotHeldAloneIsNoDictation_data()
    {
        QTest::addColumn<bool>("chord");
        QTest::newRow("chord (Right Ctrl+C)") << true;
        QTest::newRow("released at once") << false;
    }

    void holdKeyThatIsNotHeldAloneIsNoDictation()
    {
        QFETCH(bool, chord);
        QSignalSpy started(m_controller.get(), &DictationController::dictationStarted);
        m_controller->handleVoiceKey(true);
        QVERIFY(m_controller->isHoldPending());
        QCOMPARE(mics().activeCount(), 1); // listening from the press on
        mics().last()->feed(VoiceTest::tone(0.005, mics().rate));
        if (chord)
            m_controller->cancelDictation();
        else
            m_controller->handleVoiceKey(false);
        QCOMPARE(mics().activeCount(), 0);
        QTest::qWait(5 * Timings::current().dictationHoldAloneMs); // what was put off does not come later

        QCOMPARE(started.count(), 0);
        QVERIFY(!m_controller->transcriptionViewModel());
        QVERIFY(!m_controller->bottomPanel());
        QVERIFY(m_platform->fakeSoundOutput().playedNames().isEmpty());
        QCOMPARE(m_context->reads, 0);
        QVERIFY(notices().isEmpty());
        const QJsonObject audio = m_standin.state("audio");
        QVERIFY(audio.value("connections").toArray().isEmpty());
        QCOMPARE(audio.value("refused").toInt(), 0);
    }

    // Held alone, the press becomes a dictation, and what was said since the press is sent first.
    void holdKeyHeldAloneSendsEverythingFromThePress()
    {
        const QByteArray spoken = VoiceTest::tone(0.5, mics().rate);
        const qsizetype early = 3001; // bytes said before the dictation starts: not a whole buffer, nor frame
        m_controller->handleVoiceKey(true);
        QVERIFY(!m_controller->transcriptionViewModel());
        QVERIFY(m_platform->fakeSoundOutput().playedNames().isEmpty());
        FakeAudioInput* mic = mics().last();
        QVERIFY(mic);
        mic->feed(spoken.left(early));

        QTRY_VERIFY(m_controller->transcriptionViewModel());
        QTRY_VERIFY(client()->isConnected());
        mic->feed(spoken.mid(early));
        release();
        QTRY_COMPARE(pastes(), QStringList{"Hello from the stand-in."});
        QCOMPARE(mics().created.size(), 1); // one microphone, kept open from the press on
        QCOMPARE(VoiceTest::recordedPcm(connection(0)), spoken);
        QCOMPARE(m_context->reads, 1);
        QTRY_COMPARE(m_platform->fakeSoundOutput().playedNames(), (QStringList{"start_sound", "end_sound"}));
    }
};

QTEST_MAIN(TestDictationController)
#include "tst_dictationcontroller.moc"
