// picker_bench [--runs N] [--screenshots DIR]
// Time from the picker being asked for to its panel being painted on screen (selection capture
// left out: it is answered at once here), warm, median of N runs; then reply mode with the web
// editor: from opening to the editor's page being ready, and a reply from the stand-in backend
// (QUILLO_STANDIN) shown in it. Run under a real display (Xvfb) to measure what a user sees.
// With --screenshots, both modes are saved as PNGs of the screen.
#include "StandinProcess.h"

#include "Timings.h"
#include "UserDefaults.h"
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
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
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

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

// Resident memory of this process in MB (/proc/self/status VmRSS).
double residentMb(qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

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

    QTemporaryDir home;
    UserDefaults defaults(home.filePath("Quillo.conf"));
    TextFixController::Hooks fixHooks;
    fixHooks.defaults = &defaults;
    TextFixController fix(fixHooks);
    QString selection = QStringLiteral("teh quick brown fox");
    PromptPickerController::Hooks hooks;
    hooks.captureSelection = [&](std::function<void(std::optional<QString>)> done) { done(selection); };
    hooks.recordSourceWindow = [] { return PromptPickerController::SourceWindow{QStringLiteral("Text Editor"), {}, {}}; };
    hooks.capture = [](const QString&, const QVariantMap&) {};
    hooks.defaults = &defaults;
    PromptPickerController picker(fix, hooks);

    QList<double> visible;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<PaintWatch> watch;
        QObject::connect(&picker, &PromptPickerController::panelOpened, &app,
            [&](FloatingPanel* panel) { watch = std::make_unique<PaintWatch>(panel->contentView()); },
            Qt::SingleShotConnection);
        picker.openPromptPicker();
        if (!waitFor([&] { return watch && watch->painted; }, 5000)) {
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
        waitFor([&] { return !picker.panel(); }, 2000);
    }
    std::printf("picker visible (warm, median of %d): %.2f ms (min %.2f, max %.2f)\n", int(visible.size()),
        median(visible), *std::min_element(visible.begin(), visible.end()),
        *std::max_element(visible.begin(), visible.end()));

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
    qputenv("QUILLO_BACKEND_URL", standin.url().toString().toUtf8());
    const double before = residentMb();
    selection.clear();
    QElapsedTimer clock;
    clock.start();
    picker.openPromptPicker();
    auto* view = qobject_cast<SuggestionView*>(picker.panel()->contentView());
    auto* web = qobject_cast<WebViewWrapper*>(view->preview()->editor());
    if (!web || !waitFor([&] { return web->isLoaded(); }, 20000)) {
        std::fprintf(stderr, "picker_bench: the web editor did not load\n");
        return 1;
    }
    std::printf("web editor ready after reply mode opened: %.1f ms\n", clock.nsecsElapsed() / 1e6);
    view->chatInput()->setText(QStringLiteral("thank Anna for the notes and promise the draft by Friday"));
    view->sendReplyMessage();
    if (!waitFor([&] { return view->generatedText().has_value(); }, 10000)) {
        std::fprintf(stderr, "picker_bench: no reply from the stand-in\n");
        return 1;
    }
    waitFor([] { return false; }, 500); // let the helper paint before the screenshot
    screenshot(shots, "picker-reply-done");
    const qint64 helper = web->helperProcessId();
    std::printf("while the preview shows: quillo %.1f MB, editor helper %.1f MB (its web engine children not counted)\n",
        residentMb(), residentMb(helper));
    std::fflush(stdout);
    waitFor([] { return false; }, parser.value(holdOption).toInt());
    QElapsedTimer closing;
    closing.start();
    picker.closePanel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitFor([helper] { return !QFile::exists(QStringLiteral("/proc/%1").arg(helper)); }, 10000);
    waitFor([] { return false; }, 300);
    std::printf("resident memory: %.1f MB before reply mode, %.1f MB after the preview closed (helper %s after %lld ms)\n",
        before, residentMb(), QFile::exists(QStringLiteral("/proc/%1").arg(helper)) ? "still running" : "gone",
        closing.elapsed());
    return 0;
}
