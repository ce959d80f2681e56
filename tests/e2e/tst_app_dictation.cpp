// Push-to-talk dictation in the built application on the private desktop, driven as a user would:
// hold the key, speak (an espeak-ng utterance played into the fake microphone), release, and find
// the stand-in's transcript in the editor; what reaches the speech endpoint; failures that say so
// on the display, paste nothing and let the microphone go; the voice key chosen (and recorded) in
// the settings window by keyboard. Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "UserVoice.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "UserDefaults.h"
#include "VocabularyManager.h"

#include <algorithm>

namespace {

const QString kStartText = QStringLiteral("Dictated: ");
constexpr int kFrameBytes = 2048 * 2; // one buffer of mono 16-bit audio
constexpr int kFinalizeWaitMs = 2000; // the application's wait for the final transcript in this test

// Which voice key the settings window has chosen.
enum class VoiceChoice { HoldKey, CustomShortcut };

// Keys held down and let go with xdotool, as a user holds them, and the choice they need.
struct VoiceKey {
    QStringList down;
    QStringList up;
    VoiceChoice choice = VoiceChoice::HoldKey;
};

const VoiceKey kRightCtrl{{"keydown", "Control_R"}, {"keyup", "Control_R"}};
const VoiceKey kAltT{{"keydown", "Alt_L", "t"}, {"keyup", "t", "Alt_L"}, VoiceChoice::CustomShortcut};

} // namespace

Q_DECLARE_METATYPE(VoiceKey)

class TestAppDictation : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    std::unique_ptr<TargetEditor> m_editor;
    QString m_utterance;
    qsizetype m_caseStart = 0;
    VoiceChoice m_choice = VoiceChoice::HoldKey; // as the settings were written before the start

    QJsonObject connection(int index = 0)
    {
        return m_standin.state("audio").value("connections").toArray().at(index).toObject();
    }

    // The application's recording streams on the sound server (the remap source's own is not one).
    int recordingStreams()
    {
        const std::optional<QByteArray> streams = outputOf("pactl", {"list", "short", "source-outputs"});
        return streams ? int(streams->count("protocol-native")) : -1;
    }

    // The dictation display, once shown.
    std::optional<ShownWindow> display()
    {
        for (const ShownWindow& window : m_app.windows()) {
            if (shape::display(window.rect))
                return window;
        }
        return std::nullopt;
    }
    // The display shows a message: it widens to hold the text.
    bool messageShown()
    {
        const std::optional<ShownWindow> shown = display();
        return shown && shown->rect.width() > 150;
    }

    bool prepareEditor()
    {
        return m_editor->command("settext " + kStartText.toUtf8().toBase64()) == "OK"
            && m_editor->command(
                   "select " + QByteArray::number(kStartText.size()) + ' ' + QByteArray::number(kStartText.size()))
            == "OK"
            && activate(m_editor->window());
    }

    // The settings window, opened from the tray menu as a user opens it: a click on the icon, then
    // "Setting…", the ninth item from the bottom.
    quint64 openSettings()
    {
        if (!shownWindowTitled("Settings") && chooseInTrayMenu(m_app, 9))
            (void)QTest::qWaitFor([] { return shownWindowTitled("Settings") != 0; }, 5000);
        return shownWindowTitled("Settings");
    }

    // Chooses the voice key in the settings window by keyboard alone (Alt+H or Alt+C), records
    // `record` (xdotool key names) as the custom shortcut when given, and goes back to the editor.
    bool choose(VoiceChoice choice, const QString& record = {})
    {
        if (choice == m_choice && record.isEmpty())
            return true;
        const quint64 settings = openSettings();
        if (!settings)
            return false;
        if (!activate(settings))
            return false;
        const qsizetype mark = m_app.mark();
        // The row stores the choice as "isFnKeyEnabled"; the shortcuts follow it on that change.
        if (!xdotool({"key", choice == VoiceChoice::CustomShortcut ? "alt+c" : "alt+h"})
            || !m_app.waitForLog("Voice key chosen:", mark))
            return false;
        if (!record.isEmpty()) {
            // The custom row has the focus now and the recorder follows it: Space starts recording.
            if (!xdotool({"key", "Tab", "space", record}) || !m_app.waitForLog("Saving voice shortcut:", mark))
                return false;
        }
        m_choice = choice;
        return prepareEditor();
    }

    // Holds the key, speaks, lets go. Verifies.
    void speak(const VoiceKey& key, const QString& transcript)
    {
        QVERIFY(m_standin.control("audio", {{"transcript", transcript}, {"interim", QJsonArray{"Testing"}}}));
        QVERIFY(xdotool(key.down));
        QTRY_VERIFY_WITH_TIMEOUT(display().has_value(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(connection().value("configValid").toBool(), 10000);
        screenshot(QStringLiteral("dictation-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(run("paplay", {"--device=" + qEnvironmentVariable("QUILLO_E2E_MIC_SINK"), m_utterance}));
        const int rate = connection().value("config").toObject().value("sample_rate").toInt();
        QVERIFY(rate > 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            speechHeardAndOver(QByteArray::fromBase64(connection().value("pcm").toString().toLatin1()), rate), 15000);
        QVERIFY(xdotool(key.up));
    }

    // Holds the key, speaks, lets go: the stand-in's transcript lands in the editor.
    void dictateWith(const VoiceKey& key, const QString& transcript)
    {
        speak(key, transcript);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), kStartText + transcript, 15000);
        QTRY_COMPARE(clipboardText(), kUsersClipboard); // given back once the editor took the transcript
        QTRY_VERIFY_WITH_TIMEOUT(!display(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY2(!qEnvironmentVariable("QUILLO_E2E_MIC_SINK").isEmpty(), "run under tests/e2e/session.sh");
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        m_platform = std::make_unique<TextPlatform>();

        // The user's settings: onboarding done, the hold key on, Alt+T as the push-to-talk shortcut,
        // a dictation language whose code the two-letter rule would get wrong, and two words.
        QVERIFY(writeProfilePastOnboarding(m_home.path(), [](UserDefaults& defaults) {
            defaults.setBool("isFnKeyEnabled", true);
            defaults.setStringArray("voiceShortcut", {"⌥", "T"});
            defaults.setString("default_language", "Chinese");
            VocabularyManager vocabulary(defaults);
            vocabulary.addWord("Quillo");
            vocabulary.addWord("Xvfb");
        }));

        // What the user says, as the sound server's microphone feed takes it.
        m_utterance = writeUtterance(m_home.path());
        QVERIFY(!m_utterance.isEmpty());

        // xdotool's first key changes the keyboard mapping, and the application takes its shortcuts
        // again on such a change: get that over before it starts.
        QVERIFY(keys({"Shift_L"}));
        QProcessEnvironment environment;
        environment.insert("QUILLO_TIMINGS", QStringLiteral("dictationFinalizeWaitMs=%1").arg(kFinalizeWaitMs));
        QVERIFY2(m_app.start(m_home.path(), m_standin, environment), qPrintable(m_app.tail()));
        m_editor = std::make_unique<TargetEditor>("Dictation target", kStartText);
        QVERIFY(m_editor->window());
    }

    void init()
    {
        m_caseStart = m_app.mark();
        QVERIFY(m_standin.reset());
        QGuiApplication::clipboard()->setText(kUsersClipboard);
        QTRY_COMPARE(clipboardText(), kUsersClipboard);
        QVERIFY(prepareEditor());
    }

    void cleanup()
    {
        reportFailedCase(m_app, m_caseStart);
        (void)xdotool({"keyup", "Control_R", "t", "d", "Alt_L"}); // never leave a key held for the next case
        QTRY_VERIFY_WITH_TIMEOUT(!display(), 10000);
        QVERIFY2(m_app.isRunning(), qPrintable(m_app.tail()));
    }

    void cleanupTestCase()
    {
        m_app.stop();
        QCOMPARE(m_app.exitCode(), 0);
    }

    void holdSpeakRelease_data()
    {
        QTest::addColumn<VoiceKey>("key");
        QTest::newRow("hold key (Right Ctrl)") << kRightCtrl;
        QTest::newRow("push-to-talk shortcut (Alt+T)") << kAltT;
    }
    void holdSpeakRelease()
    {
        QFETCH(VoiceKey, key);
        QVERIFY(choose(key.choice));
        dictateWith(key, QStringLiteral("Testing one two three."));
        if (QTest::currentTestFailed())
            return;

        // What the speech endpoint was told and sent.
        const QJsonObject stream = connection();
        const QJsonObject config = stream.value("config").toObject();
        QCOMPARE(config.value("channels").toInt(), 1);
        QCOMPARE(config.value("encoding").toString(), QStringLiteral("linear16"));
        QCOMPARE(config.value("language").toString(), QStringLiteral("zh"));
        QCOMPARE(config.value("vocabulary").toString(), QStringLiteral("Quillo,Xvfb"));
        QCOMPARE(config.value("appName").toString(), QStringLiteral("target_editor"));
        QCOMPARE(config.value("windowName").toString(), QStringLiteral("Dictation target"));
        QCOMPARE(stream.value("finalizes").toInt(), 1);
        const QJsonArray frames = stream.value("frames").toArray();
        QVERIFY(frames.size() > 10);
        for (qsizetype i = 0; i + 1 < frames.size(); ++i)
            QCOMPARE(frames[i].toInt(), kFrameBytes);
        QVERIFY(frames.last().toInt() > 0 && frames.last().toInt() <= kFrameBytes);
        QCOMPARE(m_standin.state("audio").value("connections").toArray().size(), 1);
    }

    // xterm as a user drives it: the transcript is typed at the prompt (xterm asks for it on
    // PRIMARY), and the user's clipboard is given back. No line break reaches the program: one
    // would run half the dictation as a command.
    void dictationIntoXtermGivesTheClipboardBack_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("typed");
        QTest::newRow("one line") << "Testing one two three."
                                  << "Testing one two three.";
        QTest::newRow("two lines") << "first part\nsecond part"
                                   << "first part second part";
    }
    void dictationIntoXtermGivesTheClipboardBack()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, typed);
        QVERIFY(choose(VoiceChoice::HoldKey));
        TerminalProgram terminal("ready");
        QVERIFY(m_platform->activeWindowOf(terminal.pid()));
        QTRY_COMPARE(terminal.interrupts(), 0);
        speak(kRightCtrl, transcript);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(terminal.typed(), typed, 15000);
        QTRY_COMPARE(clipboardText(), kUsersClipboard);
        QCOMPARE(terminal.interrupts(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!display(), 10000);
    }

    // Starting Quillo again while dictating raises its dashboard, which takes the focus: the
    // transcript still goes to the editor it was dictated in, not into the dashboard.
    void secondStartDuringDictationPastesIntoTheEditor()
    {
        QVERIFY(choose(VoiceChoice::HoldKey));
        const QString transcript = QStringLiteral("Testing one two three.");
        QVERIFY(m_standin.control("audio", {{"transcript", transcript}}));
        QVERIFY(xdotool(kRightCtrl.down));
        QTRY_VERIFY_WITH_TIMEOUT(connection().value("configValid").toBool(), 10000);
        QVERIFY(run(appUnderTest(), {}));
        const auto dashboard = [&]() -> quint64 {
            const std::optional<WindowInfo> active = m_platform->windows->activeWindow();
            return active && active->pid == m_app.pid() ? active->id : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dashboard() != 0, 10000);
        const quint64 raised = dashboard();
        QTRY_VERIFY_WITH_TIMEOUT(connection().value("frames").toArray().size() >= 5, 10000);
        QVERIFY(xdotool(kRightCtrl.up));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), kStartText + transcript, 15000);
        QTRY_COMPARE(clipboardText(), kUsersClipboard);
        QTRY_VERIFY_WITH_TIMEOUT(!display(), 10000);
        // The dashboard is closed as a user closes it, for the next cases.
        QVERIFY(activate(raised));
        QVERIFY(xdotool({"key", "alt+F4"}));
        QVERIFY(m_app.waitUntilGone(raised));
    }

    void failuresAreShownAndHarmless_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<bool>("beforeRelease"); // the message comes while the key is still held
        QTest::newRow("socket refused") << QJsonObject{{"refuse", true}} << false;
        QTest::newRow("server error event") << QJsonObject{{"errorAfterFrames", 3}} << true;
        QTest::newRow("Finalize never answered") << QJsonObject{{"finalizeReply", "none"}} << false;
    }
    void failuresAreShownAndHarmless()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(bool, beforeRelease);
        QVERIFY(choose(VoiceChoice::HoldKey));
        QVERIFY(m_standin.control("audio", scenario));
        const qsizetype mark = m_app.mark();

        QVERIFY(xdotool({"keydown", "Control_R"}));
        QTRY_VERIFY_WITH_TIMEOUT(display().has_value(), 10000);
        // Something happened on the wire before the user lets go.
        if (scenario.contains("refuse"))
            QTRY_VERIFY_WITH_TIMEOUT(m_standin.state("audio").value("refused").toInt() > 0, 10000);
        else // the error event comes with the third
            QTRY_VERIFY_WITH_TIMEOUT(connection().value("frames").toArray().size() >= 3, 10000);
        if (beforeRelease)
            QTRY_VERIFY_WITH_TIMEOUT(messageShown(), 10000);
        QVERIFY(xdotool({"keyup", "Control_R"}));
        if (!beforeRelease)
            QTRY_VERIFY_WITH_TIMEOUT(messageShown(), kFinalizeWaitMs + 10000);
        screenshot(QStringLiteral("dictation-failed-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

        QTRY_VERIFY_WITH_TIMEOUT(!display(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 10000);
        QCOMPARE(m_editor->text(), kStartText);
        QCOMPARE(clipboardText(), kUsersClipboard);
        QVERIFY2(m_app.waitForLog("ended:", mark), qPrintable(m_app.tail()));
        QVERIFY2(!m_app.logged("textToPaste", mark), qPrintable(m_app.tail()));
    }

    // Two presses less than a second apart: the second release comes within the debounce of the
    // first. Once the debounce has passed it still ends the dictation: with no key held, the
    // microphone closes and nothing streams on.
    void twoQuickPressesLeaveNothingStreaming_data()
    {
        QTest::addColumn<VoiceKey>("key");
        QTest::newRow("hold key (Right Ctrl)") << kRightCtrl;
        QTest::newRow("push-to-talk shortcut (Alt+T)") << kAltT;
    }
    void twoQuickPressesLeaveNothingStreaming()
    {
        QFETCH(VoiceKey, key);
        QVERIFY(choose(key.choice));
        QVERIFY(xdotool(key.down));
        QTRY_VERIFY_WITH_TIMEOUT(connection().value("configValid").toBool(), 10000);
        // Let go, press again at once and hold it well past the hold key's moment, let go: all
        // within one xdotool run, so the second release lands inside the debounce.
        QVERIFY(xdotool(key.up + QStringList{"sleep", "0.2"} + key.down + QStringList{"sleep", "0.45"} + key.up));

        QTRY_VERIFY_WITH_TIMEOUT(m_standin.state("audio").value("connections").toArray().size() == 2, 10000);
        // The microphone first: a stream that goes on makes the stand-in's state ever larger to read.
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 10000);
        const auto allClosed = [&] {
            const QJsonArray connections = m_standin.state("audio").value("connections").toArray();
            return std::none_of(connections.begin(), connections.end(),
                [](const QJsonValue& c) { return c.toObject().value("open").toBool(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allClosed(), 10000);
        const qsizetype frames = connection(1).value("frames").toArray().size();
        // A negative check: no frame comes for a while after the close.
        QVERIFY(!QTest::qWaitFor([&] { return connection(1).value("frames").toArray().size() != frames; }, 1500));
        QCOMPARE(m_standin.state("audio").value("connections").toArray().size(), 2);
    }

    // Right Ctrl is the hold key and a modifier: Right Ctrl+C copies, and is no dictation at all.
    void holdKeyChordIsNoDictation()
    {
        QVERIFY(choose(VoiceChoice::HoldKey));
        QVERIFY(m_standin.reset());
        const qsizetype mark = m_app.mark();
        QVERIFY(xdotool({"keydown", "Control_R", "key", "c", "keyup", "Control_R"}));
        // A negative check: no display shows for a while.
        QVERIFY(!QTest::qWaitFor([&] { return display().has_value(); }, 1500));
        QVERIFY2(m_app.waitForLog("Hold key press dropped, part of a chord", mark), qPrintable(m_app.tail()));
        const QJsonObject audio = m_standin.state("audio");
        QVERIFY(audio.value("connections").toArray().isEmpty());
        QCOMPARE(audio.value("refused").toInt(), 0);
        QVERIFY2(!m_app.logged("Cue played", mark), qPrintable(m_app.tail()));
        QVERIFY2(!m_app.logged("Starting transcription", mark), qPrintable(m_app.tail()));
        QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 0, 10000);
        QCOMPARE(m_editor->text(), kStartText);
    }

    void dictatesAgainAfterFailures()
    {
        QVERIFY(choose(VoiceChoice::HoldKey));
        QVERIFY(m_standin.control("audio", {{"transcript", "Still here."}}));
        QVERIFY(xdotool({"keydown", "Control_R"}));
        QTRY_VERIFY_WITH_TIMEOUT(connection().value("frames").toArray().size() >= 5, 10000);
        QVERIFY(xdotool({"keyup", "Control_R"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), kStartText + "Still here.", 15000);
    }

    // The settings window's voice-mode choice turns the hold key on or off at once; a shortcut
    // recorded there dictates whichever mode is chosen.
    void voiceKeyFollowsTheSettingsChoice()
    {
        const VoiceKey altD{{"keydown", "Alt_L", "d"}, {"keyup", "d", "Alt_L"}, VoiceChoice::CustomShortcut};
        QVERIFY(choose(VoiceChoice::CustomShortcut, "alt+d"));
        dictateWith(altD, QStringLiteral("Recorded shortcut."));
        if (QTest::currentTestFailed())
            return;

        // The hold key is off: holding it starts nothing.
        QVERIFY(prepareEditor());
        QVERIFY(m_standin.reset());
        QVERIFY(xdotool(kRightCtrl.down));
        // A negative check: no display shows while it is held.
        QVERIFY(!QTest::qWaitFor([&] { return display().has_value(); }, 1500));
        QVERIFY(xdotool(kRightCtrl.up));
        QVERIFY(m_standin.state("audio").value("connections").toArray().isEmpty());

        // The hold key on again: both dictate.
        QVERIFY(choose(VoiceChoice::HoldKey));
        dictateWith(kRightCtrl, QStringLiteral("Hold key again."));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(prepareEditor());
        dictateWith(altD, QStringLiteral("Shortcut beside the hold key."));
    }
};

QTEST_MAIN(TestAppDictation)
#include "tst_app_dictation.moc"
