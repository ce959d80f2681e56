// The onboarding's practice pages in a window of their own on the private desktop, driven with
// real X key events (xdotool): the prompt shortcut opens the real picker and the stand-in's rewrite
// lands in the practice box; Right Ctrl held while an espeak-ng utterance plays into the fake
// microphone dictates, and the stand-in's transcript shows on the page.
#include "SpeechTranscriber.h"
#include "BottomPanel.h"
#include "DictationController.h"
#include "OnboardingButton.h"
#include "TextFixPractice.h"
#include "VoicePractice.h"
#include "PlainTextEditorView.h"
#include "PracticeDictation.h"
#include "PracticeFixRoad.h"
#include "QtAudioInput.h"
#include "SearchFieldView.h"
#include "SuggestionView.h"
#include "StandinProcess.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "TranscriptionViewModel.h"
#include "VoiceTestAudio.h"
#include "ViewKit.h"

#include "DesktopE2eSupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window the size of the onboarding window, dark as it is, holding one page.
class Host : public QWidget {
public:
    // The layout parents the page to the Host, so the page allocated with new in each test is
    // deleted when the stack-allocated Host goes out of scope.
    explicit Host(OnboardingStepView* page)
    {
        setWindowTitle(QStringLiteral("Practice"));
        resize(ViewKit::onboardingWindowSize, ViewKit::onboardingWindowSize);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 40, 40, 40);
        layout->addWidget(page);
    }

protected:
    // Fills the whole rectangle on every paint, so no base-class painting is needed underneath the
    // page.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(24, 24, 28)); }
};

// Saves only when QUILLO_SCREENSHOTS is set and non-empty; for example, the name
// "practice-x11-textfix" becomes <dir>/practice-x11-textfix.png.
void screenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("QUILLO_SCREENSHOTS");
    if (!dir.isEmpty())
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestPracticeX11 : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    // Holds the utterance file written in initTestCase, so that file lives until the test object
    // is destroyed.
    QTemporaryDir m_home;
    std::unique_ptr<TemporaryDefaults> m_defaults;
    QString m_utterance;

    // xdotool sends keys to whichever window has focus, so a test fails here if the window is
    // never exposed or never becomes active.
    bool showAndFocus(QWidget* window)
    {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        return activateWindow(window->winId(), [window] { return window->isActiveWindow(); });
    }

private slots:
    void initTestCase()
    {
        // Only session.sh sets this variable, and paplay later plays into that sink.
        QVERIFY2(!qEnvironmentVariable("QUILLO_E2E_MIC_SINK").isEmpty(), "run under tests/e2e/session.sh");
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        m_standin.exportServiceEnvironment();
        // Points the audio input at the fake microphone source before any QtAudioInputFactory is
        // created.
        qputenv("QUILLO_AUDIO_INPUT", qgetenv("QUILLO_E2E_MIC_SOURCE"));
        m_defaults = std::make_unique<TemporaryDefaults>();
        m_utterance = writeUtterance(m_home.path(), "hey would you have time for a meeting tomorrow morning");
        QVERIFY(!m_utterance.isEmpty());
        QVERIFY(xdotool({"key", "Shift_L"})); // xdotool's first key changes the keyboard mapping
    }

    // Releases keys a failed test may have left down; the result is ignored because the keys are
    // usually already up.
    void cleanup() { (void)xdotool({"keyup", "Control_R", "Alt_L"}); }

    void textFixPracticeShowsTheRewrite()
    {
        TextFixServices services;
        PromptPickerOptions options;
        options.makeEditor = [](QWidget* parent) { return new PlainTextEditorView(parent); };
        PracticeFixRoad road(services, QStringLiteral("DEVICE"), nullptr, options);
        auto* page = new TextFixPractice(road, **m_defaults);
        Host host(page);
        QVERIFY(showAndFocus(&host));
        page->setActive(true);
        QTRY_VERIFY(page->textView()->hasFocus());
        // The prompt works on this selection: the first seven characters of the sample text.
        page->textView()->select({0, 7});

        QVERIFY(xdotool({"key", "alt+j"}));
        QTRY_VERIFY_WITH_TIMEOUT(road.isPickerOpen(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(road.panel()->isActiveWindow(), 10000);
        SuggestionView* picker = road.panel()->findChild<SuggestionView*>();
        QVERIFY(picker);
        // Pressing Return before the search field monitors keys could send the key to the practice
        // editor instead of the picker.
        QTRY_VERIFY_WITH_TIMEOUT(picker->searchField()->isMonitoring(), 10000); // it takes the keys now
        QCOMPARE(page->textView()->text(), TextFixPractice::sampleText);        // the shortcut typed nothing
        QVERIFY(xdotool({"key", "Return"}));                                    // the first prompt
        QTRY_COMPARE_WITH_TIMEOUT(page->textView()->text(),
            QString("I wuold. luv 2 scheduel a meting wit u 2 discus projct."), 15000);
        QVERIFY(page->nextButton()->isVisible());
        screenshot(&host, "practice-x11-textfix");
    }

    void voicePracticeShowsTheTranscript()
    {
        QtAudioInputFactory microphones;
        QVERIFY(microphones.hasInputDevice());
        PracticeVoice voice;
        voice.services.microphones = &microphones;
        PracticeDictation dictation(voice.services, voice.holdKey);
        auto* page = new VoicePractice(dictation, voice, **m_defaults);
        Host host(page);
        QVERIFY(showAndFocus(&host));
        page->setActive(true);
        QVERIFY(m_standin.control("audio", QJsonObject{{"interim", QJsonArray{"Hello from"}}}));

        // Only a keydown is sent here, so the key stays held until the keyup below; cleanup
        // releases it if a check fails first.
        QVERIFY(xdotool({"keydown", "Control_R"}));
        QTRY_VERIFY_WITH_TIMEOUT(page->isKeyPressed(), 10000);
        DictationController& controller = dictation.dictation();
        QVERIFY(controller.transcriptionViewModel());
        QTRY_VERIFY_WITH_TIMEOUT(controller.transcriptionViewModel()->isRecording(), 10000);
        // Audio is played only after recording has started and the transcriber is connected, so
        // the utterance is not sent before there is a connection to receive it.
        QTRY_VERIFY_WITH_TIMEOUT(controller.transcriptionViewModel()->transcriber()->isConnected(), 10000);
        QVERIFY(run("paplay", {"--device=" + qEnvironmentVariable("QUILLO_E2E_MIC_SINK"), m_utterance}, 20000));
        // The practice's own small panel, on the screen; what is heard shows while the key is held.
        BottomPanel* panel = controller.bottomPanel();
        QVERIFY(panel && panel->isVisible());
        // The practice's panel has a fixed 180 by 30 size and must lie entirely on its screen.
        QCOMPARE(panel->geometry().size(), QSize(180, 30));
        QVERIFY(panel->screen()->geometry().contains(panel->geometry()));
        QTRY_COMPARE_WITH_TIMEOUT(page->cardText()->text(), QString("Hello from"), 10000);
        screenshot(&host, "practice-x11-voice-held");
        // Releasing the hold key ends the dictation, which leads to the final transcript checked
        // next.
        QVERIFY(xdotool({"keyup", "Control_R"}));

        QTRY_COMPARE_WITH_TIMEOUT(page->cardText()->text(), QString("Hello from the stand-in."), 20000);
        QVERIFY(page->nextButton()->isVisible());
        const QJsonObject connection = VoiceTest::audioConnections(m_standin).last().toObject();
        QVERIFY(connection.value("frames").toArray().size() > 5); // the utterance went out
        screenshot(&host, "practice-x11-voice-transcript");
    }
};

QTEST_MAIN(TestPracticeX11)
#include "tst_practice_x11.moc"
