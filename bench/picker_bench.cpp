// picker_bench [--runs N] [--screenshots DIR]
// Time from the picker being asked for to its panel being painted on screen (selection capture
// left out: it is answered at once here), warm, median of N runs; then reply mode with the web
// editor: from opening to the editor's page being ready, and a reply from the stand-in backend
// (QUILLO_STANDIN) shown in it. Run under a real display (Xvfb) to measure what a user sees.
// With --screenshots, both modes are saved as PNGs of the screen.
#include "FixRoadFakes.h"
#include "BenchFigures.h"
#include "EventLoopWait.h"
#include "StandinProcess.h"
#include "TemporaryDefaults.h"

#include "Timings.h"
#include "GeneratedTextPreview.h"
#include "PromptPickerController.h"
#include "SuggestionView.h"
#include "TextFixController.h"
#include "WebViewWrapper.h"
#include "ModernChatInput.h"
#include "FloatingPanel.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <cstdio>

namespace {

// Waits, in the event loop, until `widget` has been painted once.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Resident memory of a process (this one by default) in MB.
double residentMb(qint64 pid = 0) { return procMemoryMb(pid, "status", "VmRSS"); }

void screenshot(const QString& dir, const QString& name)
{
    if (dir.isEmpty())
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(dir + '/' + name + ".png");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption("runs", "Runs to take the median of.", "n", "21");
    const QCommandLineOption shotsOption("screenshots", "Directory for screenshots.", "dir");
    const QCommandLineOption holdOption("hold", "Keep the reply preview open this long (ms), to look at it.", "ms", "0");
    parser.addOption(holdOption);
    parser.addOption(runsOption);
    parser.addOption(shotsOption);
    parser.process(app);
    const int runs = qMax(3, parser.value(runsOption).toInt());
    const QString shots = parser.value(shotsOption);

    TemporaryDefaults defaults;
    FakePaster paster;
    FakeContextSource context;
    RecordingAnalytics analytics;
    TextFixController fix(paster, std::nullopt, TextFixController::Services{.analytics = &analytics, .defaults = defaults.get()});
    PromptPickerController::Options options;
    options.analytics = &analytics;
    options.defaults = defaults.get();
    PromptPickerController picker(fix, paster, context, options);
    // The shortcut with the selection already read (its reading is text_bench's measure).
    CapturedSelection selection;
    selection.text = QStringLiteral("teh quick brown fox");
    selection.window.id = 1;
    selection.window.appName = QStringLiteral("Text Editor");
    auto openPromptPicker = [&] {
        if (picker.startOpening())
            picker.openOnSelection(selection);
    };

    Samples visible;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<PaintWatch> watch;
        QObject::connect(&picker, &PromptPickerController::panelOpened, &app,
            [&](FloatingPanel* panel) { watch = std::make_unique<PaintWatch>(panel->contentView()); },
            Qt::SingleShotConnection);
        openPromptPicker();
        if (!waitUntil([&] { return watch && watch->painted; }, 5000)) {
            std::fprintf(stderr, "picker_bench: the picker was never painted\n");
            return 1;
        }
        if (run > 0) // the first opening warms caches and fonts
            visible << clock.nsecsElapsed() / 1e6;
        if (run == runs)
            screenshot(shots, "picker-picking");
        picker.closePanel();
        // No application loop runs here: closed panels are deleted by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        waitUntil([&] { return !picker.panel(); }, 2000);
    }
    visible.print("picker visible (warm)");

    // Reply mode with the web editor, when its helper is installed.
    if (WebViewWrapper::helperPath().isEmpty()) {
        std::printf("reply preview: skipped (quillo-editor not found; set QUILLO_EDITOR)\n");
        return 0;
    }
    StandinProcess standin;
    if (!standin.start()) {
        std::printf("reply preview: skipped (stand-in backend: %s)\n", qPrintable(standin.errorString()));
        return 0;
    }
    standin.exportServiceEnvironment();
    const double before = residentMb();
    selection.text = QString();
    QElapsedTimer clock;
    clock.start();
    openPromptPicker();
    auto* view = qobject_cast<SuggestionView*>(picker.panel()->contentView());
    auto* web = qobject_cast<WebViewWrapper*>(view->preview()->editor());
    if (!web || !waitUntil([&] { return web->isLoaded(); }, 20000)) {
        std::fprintf(stderr, "picker_bench: the web editor did not load\n");
        return 1;
    }
    std::printf("web editor ready after reply mode opened: %.1f ms\n", clock.nsecsElapsed() / 1e6);
    view->chatInput()->setText(QStringLiteral("thank Anna for the notes and promise the draft by Friday"));
    view->sendReplyMessage();
    if (!waitUntil([&] { return view->generatedText().has_value(); }, 10000)) {
        std::fprintf(stderr, "picker_bench: no reply from the stand-in\n");
        return 1;
    }
    runEventLoopFor(500); // let the helper paint before the screenshot
    screenshot(shots, "picker-reply-done");
    const qint64 helper = web->helperProcessId();
    std::printf("while the preview shows: quillo %.1f MB, editor helper %.1f MB (its web engine children not counted)\n",
        residentMb(), residentMb(helper));
    std::fflush(stdout);
    runEventLoopFor(parser.value(holdOption).toInt());
    QElapsedTimer closing;
    closing.start();
    picker.closePanel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitUntil([helper] { return !QFile::exists(QStringLiteral("/proc/%1").arg(helper)); }, 10000);
    runEventLoopFor(300);
    std::printf("resident memory: %.1f MB before reply mode, %.1f MB after the preview closed (helper %s after %lld ms)\n",
        before, residentMb(), QFile::exists(QStringLiteral("/proc/%1").arg(helper)) ? "still running" : "gone",
        closing.elapsed());
    return 0;
}
