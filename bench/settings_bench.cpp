// settings_bench [--runs N] [--prompts N] [--dir DIR]
// How long the GUI thread is blocked by settings writes, with a long prompt list stored (20 000
// prompts by default, about 5 MB):
//   one dictation's counter updates (the dashboard's record of a transcription);
//   one prompt save (the prompt editor's Save: the list replaced and written).
// The block is the longest gap of a 1 ms heartbeat on the GUI thread from the action until its
// write is on disk (the action itself included), so work the action leaves for later on the GUI
// thread counts too. Goal for both: under one frame, 16 ms. --dir puts the settings on another
// disk (default: a temporary folder).
#include "BenchFigures.h"
#include "DashboardViewModel.h"
#include "UserDefaults.h"
#include "UserPromptsManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

QList<UserPrompt> manyPrompts(int count)
{
    const QList<UserPrompt> builtIns = UserPrompt::defaultPrompts();
    QList<UserPrompt> prompts;
    prompts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const UserPrompt& model = builtIns.at(i % builtIns.size());
        prompts << (i < builtIns.size()
                ? model
                : UserPrompt(QStringLiteral("%1 %2").arg(model.title).arg(i / builtIns.size() + 1), model.description,
                    model.symbolName));
    }
    return prompts;
}

// Runs `action` from the event loop under a 1 ms heartbeat and returns the longest time the GUI
// thread went without a beat, from just before the action until `done()` holds and a quiet
// `settleMs` more passed (writes that are coalesced happen in that time).
template <typename Action, typename Done>
double longestBlock(Action action, Done done, int settleMs = 300)
{
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    double longest = 0;
    bool started = false;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        if (started)
            longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();
    QTimer::singleShot(20, [&] {
        last = clock.nsecsElapsed() / 1e6;
        started = true;
        action();
    });
    QElapsedTimer quiet;
    while (!(started && done() && quiet.isValid() && quiet.elapsed() >= settleMs)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (started && done() && !quiet.isValid())
            quiet.start();
        if (clock.elapsed() > 60000)
            break;
    }
    return std::max(0.0, longest - 1.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption("runs", "Measured runs of each action.", "n", "15");
    const QCommandLineOption promptsOption("prompts", "Stored prompts.", "n", "20000");
    const QCommandLineOption dirOption("dir", "Folder for the settings (default: a temporary one).", "dir");
    parser.addOptions({runsOption, promptsOption, dirOption});
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int count = std::max(1, parser.value(promptsOption).toInt());

    QTemporaryDir temporary(parser.isSet(dirOption) ? parser.value(dirOption) + "/settings_bench-XXXXXX" : QString());
    const QString path = temporary.filePath("Quillo.conf");
    UserDefaults defaults(path);
    UserDefaults::setStandard(&defaults);
    UserPromptsManager store(defaults);
    store.setUserPrompts(manyPrompts(count));
    store.savePrompts();
    defaults.sync();
    qint64 onDisk = 0;
    for (const QFileInfo& file : QDir(temporary.path()).entryInfoList(QDir::Files))
        onDisk += file.size();
    std::printf("settings_bench: %d prompts, %.1f MB of settings on disk in %s\n", count, onDisk / 1e6,
        qPrintable(temporary.path()));

    DashboardViewModel dashboard(
        defaults, [] { return QDateTime::currentDateTime(); }, Qt::Monday);
    Samples counters;
    for (int run = 0; run < runs; ++run)
        counters << longestBlock([&] { dashboard.recordTranscription(12); }, [] { return true; });
    counters.print("GUI-thread block, one dictation's counter updates", 16);

    Samples saves;
    for (int run = 0; run < runs; ++run) {
        bool saved = false;
        const QMetaObject::Connection told = QObject::connect(&store, &UserPromptsManager::promptsSaved,
            [&] { saved = true; });
        saves << longestBlock(
            [&] {
            QList<UserPrompt> prompts = store.userPrompts();
            prompts[run % prompts.size()].description += QStringLiteral(" Again.");
            store.setUserPrompts(prompts);
            store.savePrompts();
            },
            [&] { return saved; });
        QObject::disconnect(told);
    }
    saves.print("GUI-thread block, one prompt save", 16);
    defaults.sync();
    UserDefaults::setStandard(nullptr);
    return 0;
}
