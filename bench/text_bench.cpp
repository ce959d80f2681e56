// Latency of reading and writing another application's text, against the running desktop (run it
// inside tests/e2e/session.sh): selected-text capture through AT-SPI and through the copy chord,
// and paste-back (from the call to the paste chord being posted). The other application is our
// test editor (tests/e2e/target_editor), path given as the first argument.
// Goals (median): AT-SPI capture under 30 ms, copy-chord capture under 150 ms.
#include "AtspiAccessibility.h"
#include "LinuxPermissions.h"
#include "SelectionCapture.h"
#include "TextPaster.h"
#include "Platform.h"
#include "QtClipboardService.h"
#include "X11WindowSystem.h"
#include "XTestKeySynthesizer.h"
#include "XkbInputSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "X11Connection.h" // Xlib last: its macros clash with Qt's headers

namespace {

constexpr int kRounds = 40;

void report(const char* what, std::vector<double> ms, double goal)
{
    if (ms.empty()) {
        std::printf("%-30s no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    std::printf("%-30s n=%zu median=%.2f ms p90=%.2f ms max=%.2f ms", what, ms.size(), at(0.5), at(0.9), ms.back());
    if (goal > 0)
        std::printf(" (goal < %.0f ms: %s)", goal, at(0.5) < goal ? "met" : "MISSED");
    std::printf("\n");
}

// Waits in the event loop, as the application does, until `done` or a 10 s guard.
template <typename Predicate>
bool waitFor(Predicate done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > 10000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    return waitFor([&] { return process.state() == QProcess::NotRunning; }) && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: text_bench <path of target_editor>\n");
        return 2;
    }
    Platform platform;
    auto x11 = std::make_shared<X11Connection>(QByteArray(), nullptr);
    platform.windows = std::make_unique<X11WindowSystem>(x11);
    platform.keys = std::make_unique<XTestKeySynthesizer>(x11);
    platform.clipboard = std::make_unique<QtClipboardService>(x11);
    platform.accessibility = std::make_unique<AtspiAccessibility>();
    platform.inputSource = std::make_unique<XkbInputSource>(x11);
    platform.permissions = std::make_unique<LinuxPermissions>();
    if (!platform.windows->isAvailable()) {
        std::fprintf(stderr, "%s\n", qPrintable(platform.windows->errorString()));
        return 1;
    }

    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    editor.setProcessEnvironment(environment);
    editor.start(QString::fromLocal8Bit(argv[1]), {"--title", "Bench editor", "--text", "alpha beta gamma"});
    if (!waitFor([&] { return editor.canReadLine(); }))
        return 1;
    const quint64 window = editor.readLine().trimmed().mid(6).toULongLong();
    if (!waitFor([&] { return platform.windows->activeWindowId() == window; }))
        return 1;
    const WindowInfo source = *platform.windows->activeWindow();

    SelectionCapture capture(platform);
    TextPaster paster(platform, capture);
    const auto select = [] { return xdotool({"key", "ctrl+End", "ctrl+shift+Left"}); };

    const auto measureCapture = [&](int stages, QString* text) {
        capture.setStages(stages);
        std::optional<CapturedSelection> result;
        QElapsedTimer clock;
        clock.start();
        capture.getSelectedText([&](const CapturedSelection& s) { result = s; });
        waitFor([&] { return result.has_value(); });
        *text = result && result->text ? *result->text : QString();
        return clock.nsecsElapsed() / 1e6;
    };

    // The first round pays for connecting to the accessibility bus: a warm-up, not a figure.
    QString text;
    select();
    measureCapture(SelectionCapture::AllStages, &text);

    std::vector<double> atspi, copyChord, paste;
    for (int i = 0; i < kRounds; ++i) {
        const double ms = measureCapture(SelectionCapture::AllStages, &text);
        if (text == "gamma")
            atspi.push_back(ms);
    }
    for (int i = 0; i < kRounds; ++i) {
        const double ms = measureCapture(SelectionCapture::CopyChordStage, &text);
        if (text == "gamma")
            copyChord.push_back(ms);
    }
    capture.setStages(SelectionCapture::AllStages);
    for (int i = 0; i < kRounds; ++i) {
        select();
        std::optional<TextPaster::Outcome> outcome;
        QElapsedTimer clock;
        clock.start();
        paster.pasteText("gamma", source, [&](TextPaster::Outcome o) { outcome = o; });
        waitFor([&] { return outcome.has_value(); });
        if (outcome == TextPaster::Outcome::Pasted)
            paste.push_back(clock.nsecsElapsed() / 1e6);
    }

    std::printf("text services under %s (%d rounds each)\n", qgetenv("DISPLAY").constData(), kRounds);
    report("capture, AT-SPI path", atspi, 30);
    report("capture, copy-chord path", copyChord, 150);
    report("paste (call to chord posted)", paste, 0);
    editor.closeWriteChannel();
    editor.waitForFinished(5000);
    return 0;
}
