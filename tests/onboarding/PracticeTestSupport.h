#pragma once

// Shared by the practice page tests: the page in a dark host the size of the onboarding window
// (where the keys go in), the practice fix road against the stand-in, and screenshots.

#include "DarkWindowFrame.h"
#include "FixRoadFakes.h"
#include "FakePlatform.h"
#include "KeyEvents.h"
#include "OnboardingStep.h"
#include "PlainTextEditorView.h"
#include "PracticeDictation.h"
#include "PracticeFixRoad.h"
#include "PracticeVoice.h"
#include "StandinProcess.h"
#include "SuggestionView.h"
#include "SuggestionViewModel.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "ViewKit.h"
#include "VoiceTestAudio.h"
#include "DeviceIdentifier.h"
#include "DictationController.h"
#include "SpeechTranscriber.h"
#include "TranscriptionViewModel.h"
#include "FloatingPanel.h"

#include <QAccessible>
#include <QHash>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <memory>

namespace PracticeTest {

// A screen reader reads a page's notice as its message, as a notification.
inline void verifyNoticeHeard(QLabel* notice)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(notice);
    QCOMPARE(iface->role(), QAccessible::Notification);
    QCOMPARE(iface->text(QAccessible::Name), notice->text());
}

// The onboarding window's dark surface with one page in its 40 px inset.
class Host : public QWidget {
public:
    Host()
    {
        resize(ViewKit::onboardingWindowSize, ViewKit::onboardingWindowSize);
        setPalette(DarkWindowFrame::darkPalette()); // as the onboarding window has it
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 40, 40, 40);
    }
    void setPage(OnboardingStepView* page) { layout()->addWidget(page); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(24, 24, 28));
    }
};

inline void showAndActivate(QWidget* window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// WORKAROUND: Qt 6.4.2's offscreen platform activates every window it shows, the dictation panel and
// the picker too (on X11 the panel never takes the focus): the page's window is made active again.
// Without it tst_finalpractice::dictationThenFixThenNext and
// tst_textfixpractice::failedFixSaysWhyAndLeavesTheText fail.
inline void reactivate(QWidget* window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// The contrast ratio (1 to 21) between the commonest colour of `image`, its background, and the
// colour that stands out most from it: the cores of its text.
inline double textContrast(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    const auto luminance = [](QRgb rgb) {
        const auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
    };
    const double back = luminance(background);
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        best = std::max(best, (std::max(l, back) + 0.05) / (std::min(l, back) + 0.05));
    }
    return best;
}

// What `widget` looks like in its window, over the window's own background.
inline QImage picture(QWidget* widget)
{
    QWidget* window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage();
}

// QUILLO_SCREENSHOTS=<folder> keeps a picture of the page.
inline void screenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("QUILLO_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QCoreApplication::sendPostedEvents(); // the layout settles on posted events
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// What each practice page test starts from: the stand-in (started once for the program) and, for
// every case, fast timings, a private settings file, a fresh fake platform and no analytics yet.
// The page itself, in `m_host`, is the test's own to build.
class PageTest : public QObject {
protected:
    // For initTestCase().
    void startStandin() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    // For init(); false when the stand-in could not be put back to its first state.
    bool startCase()
    {
        Timings::setCurrent(Timings::fast());
        qputenv("QUILLO_BACKEND_URL", m_standin.url().toString().toUtf8());
        m_defaults = std::make_unique<TemporaryDefaults>(TemporaryDefaults::Scope::Private);
        m_platform = std::make_unique<FakePlatform>();
        m_analytics.events.clear();
        return m_standin.reset();
    }

    QWindow* window() { return m_host->windowHandle(); }
    FakeAudioInputFactory& mics() { return m_platform->fakeAudioInputs(); }

    StandinProcess m_standin;
    std::unique_ptr<TemporaryDefaults> m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    RecordingAnalytics m_analytics;
    std::unique_ptr<Host> m_host;
};

// The practice fix road as the application builds it, with a plain editor for the picker.
inline std::unique_ptr<PracticeFixRoad> fixRoad(UserDefaults& defaults, FakePlatform& platform, Analytics* analytics)
{
    TextFixServices services;
    services.defaults = &defaults;
    services.analytics = analytics;
    PromptPickerOptions options;
    options.makeEditor = [](QWidget* parent) { return new PlainTextEditorView(parent); };
    options.defaults = &defaults;
    options.analytics = analytics;
    return std::make_unique<PracticeFixRoad>(services, QStringLiteral("DEVICE"), &platform.fakeClipboard(), options);
}

inline PracticeVoice voice(FakePlatform& platform)
{
    PracticeVoice voice;
    voice.services = {&platform.fakeAudioInputs(), &platform.fakeSoundOutput(), nullptr,
        deviceIdentifier(platform.fakeMachineId()), &platform.fakePermissions(), &platform.fakeClock()};
    voice.shortcuts = platform.shortcuts.get();
    return voice;
}

// The practice dictation as the onboarding container builds it for each voice page.
inline std::unique_ptr<PracticeDictation> dictation(FakePlatform& platform)
{
    const PracticeVoice practice = voice(platform);
    return std::make_unique<PracticeDictation>(practice.services, practice.holdKey);
}

inline SuggestionView* picker(PracticeFixRoad& road)
{
    return road.panel() ? road.panel()->findChild<SuggestionView*>() : nullptr;
}

// Alt+J, the default prompt shortcut, entering `window`.
inline void pressPromptShortcut(QWindow* window)
{
    KeyEvents::send(window, QEvent::KeyPress, Qt::Key_J, Qt::AltModifier);
    KeyEvents::send(window, QEvent::KeyRelease, Qt::Key_J, Qt::AltModifier);
}

// Keys typed into `window` one after another, each as the window system delivers it: a key's name
// ("Down", "Return", "Escape") or a letter, which types itself.
inline void typeKeys(QWindow* window, const QStringList& keys)
{
    for (const QString& name : keys) {
        const int key = QKeySequence::fromString(name)[0].key();
        const QString text = name.size() == 1 ? name : QString();
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(window, &event);
        }
    }
}

// The prompt the open picker highlights; empty without a picker.
inline QString highlightedPrompt(PracticeFixRoad& road)
{
    const SuggestionView* view = picker(road);
    return view ? view->viewModel()->filteredSuggestions().value(view->viewModel()->selectedIndex()) : QString();
}

// Once the dictation the key opened records and its socket is up, speaks half a second of tone.
inline void speakOnceConnected(DictationController& dictation, FakeAudioInputFactory& mics)
{
    QVERIFY(dictation.transcriptionViewModel());
    QTRY_VERIFY(dictation.transcriptionViewModel()->isRecording());
    QTRY_VERIFY(dictation.transcriptionViewModel()->transcriber()->isConnected());
    mics.last()->feed(VoiceTest::tone(0.5, mics.rate));
}

} // namespace PracticeTest
