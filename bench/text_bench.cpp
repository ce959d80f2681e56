// Latency of reading and writing another application's text, against the running desktop (run it
// inside tests/e2e/session.sh): selected-text capture through AT-SPI and through the copy chord,
// and paste-back (from the call to the paste chord being posted). The other application is our
// test editor (tests/e2e/target_editor), path given as the first argument.
// Goals (median): AT-SPI capture under 30 ms, copy-chord capture under 150 ms.
#include "AtspiAccessibility.h"
#include "BenchFigures.h"
#include "EventLoopWait.h"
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
#include <QProcess>

#include <cstdio>

#include "X11Connection.h" // Xlib last: its macros clash with Qt's headers

namespace {

constexpr int kRounds = 40;
constexpr int kWaitMs = 10000; // a guard: everything here answers within milliseconds

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, kWaitMs) && process.exitCode() == 0;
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
    platform.keys = std::make_unique<XTestKeySynthesizer>(x11, *platform.windows);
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
    if (!waitUntil([&] { return editor.canReadLine(); }, kWaitMs))
        return 1;
    const quint64 window = editor.readLine().trimmed().mid(6).toULongLong();
    if (!waitUntil([&] { return platform.windows->activeWindowId() == window; }, kWaitMs))
        return 1;
    const WindowInfo source = *platform.windows->activeWindow();

    ClipboardLoans loans{*platform.clipboard};
    SelectionCapture capture(platform, loans);
    TextPaster paster(platform, capture, loans);
    const auto select = [] { return xdotool({"key", "ctrl+End", "ctrl+shift+Left"}); };

    const auto measureCapture = [&](int stages, QString* text) {
        capture.setStages(stages);
        std::optional<CapturedSelection> result;
        QElapsedTimer clock;
        clock.start();
        capture.getSelectedText([&](const CapturedSelection& s) { result = s; });
        waitUntil([&] { return result.has_value(); }, kWaitMs);
        *text = result && result->text ? *result->text : QString();
        return clock.nsecsElapsed() / 1e6;
    };

    // The first round pays for connecting to the accessibility bus: a warm-up, not a figure.
    QString text;
    select();
    measureCapture(SelectionCapture::AllStages, &text);

    Samples atspi, copyChord, paste;
    for (int i = 0; i < kRounds; ++i) {
        const double ms = measureCapture(SelectionCapture::AllStages, &text);
        if (text == "gamma")
            atspi << ms;
    }
    for (int i = 0; i < kRounds; ++i) {
        const double ms = measureCapture(SelectionCapture::CopyChordStage, &text);
        if (text == "gamma")
            copyChord << ms;
    }
    capture.setStages(SelectionCapture::AllStages);
    for (int i = 0; i < kRounds; ++i) {
        select();
        std::optional<TextPaster::Outcome> outcome;
        QElapsedTimer clock;
        clock.start();
        paster.pasteText("gamma", source, [&](TextPaster::Outcome o, const LeftTextRef&) { outcome = o; });
        waitUntil([&] { return outcome.has_value(); }, kWaitMs);
        if (outcome == TextPaster::Outcome::Pasted)
            paste << clock.nsecsElapsed() / 1e6;
    }

    std::printf("text services under %s (%d rounds each)\n", qgetenv("DISPLAY").constData(), kRounds);
    atspi.print("capture, AT-SPI path", 30);
    copyChord.print("capture, copy-chord path", 150);
    paste.print("paste (call to chord posted)");
    editor.closeWriteChannel();
    editor.waitForFinished(5000);
    return 0;
}
