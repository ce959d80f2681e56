// picker_bench [--runs N] [--prompts N] [--screenshots DIR]
// Picking mode, with 24, 1 000 and 20 000 stored prompts (each size in a process of its own, the
// list written under "userPrompts" as the store writes it): the time from the picker being asked
// for to its panel being painted on screen (selection capture left out: it is answered at once
// here), the first opening and the warm median of N runs; the time from a search text to the
// filtered list painted; the process's resident memory before, while the picker is open, and its
// peak.
// --prompts N measures one size in this process. Then reply mode with the web editor: from opening
// to the editor's page being ready, and a reply from the stand-in backend (QUILLO_STANDIN) shown in
// it. Run under a real display (Xvfb) to measure what a user sees. With --screenshots, both modes
// are saved as PNGs of the screen.
#include "StandinProcess.h"

#include "Timings.h"
#include "FixRoadFakes.h"
#include "UserDefaults.h"
#include "UserPromptsManager.h"
#include "GeneratedTextPreview.h"
#include "PromptPickerController.h"
#include "SearchFieldView.h"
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
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <ctime>

namespace {

// Notes, in the event loop, the first paint of `widget` or of anything inside it after arm().
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget)
        : m_widget(widget)
    {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    void arm() { painted = false; }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == m_widget || m_widget->isAncestorOf(widget))
                painted = true;
        }
        return false;
    }

private:
    QWidget* m_widget;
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

// A line of /proc/<pid>/status in MB: VmRSS (resident now) or VmHWM (peak resident).
double statusMb(const char* field, qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double residentMb(qint64 pid = 0) { return statusMb("VmRSS", pid); }

// CPU time of this thread in ms: on a busy machine, what the work itself took.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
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

// `count` prompts as a user who collects them would have: the built-ins, then numbered variants
// of them (titles that differ, instructions of the built-ins' length), saved by the store.
void storePrompts(UserDefaults& defaults, int count)
{
    const QList<UserPrompt> builtIns = UserPrompt::defaultPrompts();
    QList<UserPrompt> prompts;
    prompts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const UserPrompt& model = builtIns.at(i % builtIns.size());
        if (i < builtIns.size())
            prompts << model;
        else
            prompts << UserPrompt(QStringLiteral("%1 %2").arg(model.title).arg(i / builtIns.size() + 1),
                model.description, model.symbolName);
    }
    UserPromptsManager store(defaults);
    store.setUserPrompts(prompts);
    store.savePrompts();
    defaults.sync();
}

// The picker on fakes, opened the way the shortcut opens it with the selection already read (its
// reading is text_bench's measure).
struct BenchPicker {
    FakePaster paster;
    FakeContextSource context;
    RecordingAnalytics analytics;
    TextFixController fix;
    PromptPickerController picker;
    CapturedSelection selection;

    BenchPicker(UserDefaults& defaults, const QString& selected)
        : fix(paster, std::nullopt, TextFixController::Services{.analytics = &analytics, .defaults = &defaults})
        , picker(fix, paster, context, options(defaults, analytics))
    {
        selection.text = selected;
        selection.window.id = 1;
        selection.window.appName = QStringLiteral("Text Editor");
    }
    static PromptPickerController::Options options(UserDefaults& defaults, Analytics& analytics)
    {
        PromptPickerController::Options options;
        options.analytics = &analytics;
        options.defaults = &defaults;
        return options;
    }
    void open()
    {
        if (picker.startOpening())
            picker.openOnSelection(selection);
    }
};

// Opens and closes the picker `runs` + 1 times over the prompts stored in `defaults`, then types a
// search into an open one. Prints one line; false when the picker never showed.
bool measurePicking(UserDefaults& defaults, int count, int runs, const QString& shots)
{
    BenchPicker bench(defaults, QStringLiteral("teh quick brown fox"));
    PromptPickerController& picker = bench.picker;
    auto openPromptPicker = [&] { bench.open(); };

    // The application reads its settings and decodes its prompts at start-up, long before the
    // picker opens: so does this.
    UserPromptsManager::readAhead(defaults);
    const double idle = residentMb();
    QList<double> visible, cpu;
    double first = 0, firstCpu = 0, open = 0, filter = 0;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuMs();
        std::unique_ptr<PaintWatch> watch;
        QObject::connect(
            &picker, &PromptPickerController::panelOpened, qApp,
            [&](FloatingPanel* panel) { watch = std::make_unique<PaintWatch>(panel->contentView()); },
            Qt::SingleShotConnection);
        openPromptPicker();
        if (!waitFor([&] { return watch && watch->painted; }, 60000)) {
            std::fprintf(stderr, "picker_bench: the picker was never painted\n");
            return false;
        }
        const double elapsed = clock.nsecsElapsed() / 1e6;
        if (run == 0) { // the first opening also warms caches and fonts
            first = elapsed;
            firstCpu = threadCpuMs() - cpuStart;
        } else {
            visible << elapsed;
            cpu << threadCpuMs() - cpuStart;
        }
        if (run == runs) {
            screenshot(shots, "picker-picking");
            open = residentMb();
            // A search as typed: the list filtered and painted again.
            auto* view = qobject_cast<SuggestionView*>(picker.panel()->contentView());
            QLineEdit* field = view->searchField()->lineEdit();
            for (const QString& text : {QStringLiteral("t"), QStringLiteral("tr"), QStringLiteral("tra")}) {
                watch->arm();
                clock.restart();
                field->setText(text);
                waitFor([&] { return watch->painted; }, 60000);
                filter = qMax(filter, clock.nsecsElapsed() / 1e6);
            }
        }
        watch.reset();
        picker.closePanel();
        // No application loop runs here: closed panels are deleted by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        waitFor([&] { return !picker.panel(); }, 2000);
    }
    std::printf(
        "%6d prompts: picker visible first %.1f ms (CPU %.1f ms), warm median of %d %.2f ms (CPU %.2f ms; "
        "min %.2f, max %.2f); search painted within %.1f ms; resident %.1f MB idle, %.1f MB while open, peak %.1f MB\n",
        count, first, firstCpu, int(visible.size()), median(visible), median(cpu),
        *std::min_element(visible.begin(), visible.end()), *std::max_element(visible.begin(), visible.end()), filter,
        idle, open, statusMb("VmHWM"));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption("runs", "Runs to take the median of.", "n", "21");
    const QCommandLineOption promptsOption("prompts", "Measure picking with this many stored prompts only.", "n");
    const QCommandLineOption defaultsOption("defaults", "Read the prompts from this settings file (with --prompts).",
        "file");
    const QCommandLineOption shotsOption("screenshots", "Directory for screenshots.", "dir");
    const QCommandLineOption holdOption("hold", "Keep the reply preview open this long (ms), to look at it.", "ms",
        "0");
    parser.addOption(holdOption);
    parser.addOption(runsOption);
    parser.addOption(promptsOption);
    parser.addOption(defaultsOption);
    parser.addOption(shotsOption);
    parser.process(app);
    const int runs = qMax(3, parser.value(runsOption).toInt());
    const QString shots = parser.value(shotsOption);

    if (parser.isSet(promptsOption)) {
        const int count = parser.value(promptsOption).toInt();
        QTemporaryDir home;
        const QString file = parser.isSet(defaultsOption) ? parser.value(defaultsOption) : home.filePath("Quillo.conf");
        UserDefaults defaults(file);
        if (!parser.isSet(defaultsOption))
            storePrompts(defaults, count);
        return measurePicking(defaults, count, runs, shots) ? 0 : 1;
    }

    // Each size in a fresh process, its list written beforehand, so that the memory figures are the
    // picker's and not what writing 20 000 prompts left behind.
    QTemporaryDir home;
    for (const int count : {24, 1000, 20000}) {
        const QString file = home.filePath(QStringLiteral("Quillo-%1.conf").arg(count));
        {
            UserDefaults defaults(file);
            storePrompts(defaults, count);
        }
        QStringList arguments{"--prompts", QString::number(count), "--defaults", file, "--runs", QString::number(runs)};
        if (count == 24 && !shots.isEmpty())
            arguments << "--screenshots" << shots;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "picker_bench: the run with %d prompts failed\n", count);
            return 1;
        }
    }

    // Reply mode with the web editor: the bench lives outside the application's folder.
    if (qEnvironmentVariableIsEmpty("QUILLO_EDITOR"))
        qputenv("QUILLO_EDITOR", QUILLO_EDITOR_BUILT);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // Chromium's sandbox refuses root; never set in the product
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
    UserDefaults defaults(home.filePath("Quillo.conf"));
    BenchPicker bench(defaults, QString());
    PromptPickerController& picker = bench.picker;
    auto openPromptPicker = [&] { bench.open(); };
    const double before = residentMb();
    QElapsedTimer clock;
    clock.start();
    openPromptPicker();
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
    std::printf(
        "while the preview shows: quillo %.1f MB, editor helper %.1f MB (its web engine children not counted)\n",
        residentMb(), residentMb(helper));
    std::fflush(stdout);
    waitFor([] { return false; }, parser.value(holdOption).toInt());
    QElapsedTimer closing;
    closing.start();
    picker.closePanel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitFor([helper] { return !QFile::exists(QStringLiteral("/proc/%1").arg(helper)); }, 10000);
    waitFor([] { return false; }, 300);
    std::printf(
        "resident memory: %.1f MB before reply mode, %.1f MB after the preview closed (helper %s after %lld ms)\n",
        before, residentMb(), QFile::exists(QStringLiteral("/proc/%1").arg(helper)) ? "still running" : "gone",
        closing.elapsed());
    return 0;
}
