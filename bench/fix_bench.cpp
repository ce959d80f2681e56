// fix_bench [--runs N] [--delay MS]
// What the fix road adds on top of the backend's own time: the median time from triggerFix to the
// paste call, against the median of the same request sent bare with QNetworkAccessManager, both
// to the stand-in backend (QUILLO_STANDIN) answering after MS milliseconds.
#include "FixRoadFakes.h"
#include "BenchFigures.h"
#include "StandinProcess.h"
#include "TemporaryDefaults.h"

#include "LoadingRing.h"
#include "SessionTokenSource.h"
#include "Timings.h"
#include "TextFixController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <cstdio>

namespace {

// A loading ring that draws nothing, so the timed path includes no ring work.
class NoRing final : public LoadingRing {
public:
    void showAtPointer() override {}
    void stop() override {}
};

// Answers each session request at once with a fixed token pair, so no sign-in round trip lands in
// the timed path.
class SignedIn final : public SessionTokenSource {
public:
    void validSession(ValidSessionCallback done) override { done(TokenPair{QStringLiteral("a"), QStringLiteral("r")}); }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption("runs", "Runs to take the median of.", "n", "31");
    const QCommandLineOption delayOption("delay", "Backend answer delay in ms.", "ms", "100");
    parser.addOption(runsOption);
    parser.addOption(delayOption);
    parser.process(app);
    // Fewer than three runs are raised to three, so `--runs 1` still takes a median of three
    // samples.
    const int runs = qMax(3, parser.value(runsOption).toInt());
    const int delay = parser.value(delayOption).toInt();

    StandinProcess standin;
    if (!standin.start()) {
        std::fprintf(stderr, "fix_bench: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    standin.exportServiceEnvironment();
    standin.control("fix", {{"mode", "slow"}, {"delayMs", delay}});

    TemporaryDefaults defaults;
    NoRing ring;
    SignedIn session;
    RecordingAnalytics analytics;
    FakePaster paster;
    TextFixController::Services services;
    services.defaults = defaults.get();
    services.ring = &ring;
    services.analytics = &analytics;
    services.session = &session;
    TextFixController fix(paster, QStringLiteral("BENCH"), services);
    WindowInfo source;
    source.id = 1;

    const QString text = QStringLiteral("teh quick brown fox jumps over the lazy dog");
    Samples full;
    // Runs one more time than `runs`: run 0 is a warm-up whose time is dropped, so `full` ends
    // with exactly `runs` samples.
    for (int run = 0; run <= runs; ++run) {
        // The paste count before the trigger; the wait below ends once one more paste has been
        // recorded.
        const qsizetype pastes = paster.pastes.size();
        QElapsedTimer clock;
        clock.start();
        fix.triggerFix(text, FixMode::fixSpelling, QStringLiteral("Fix it."), false, {}, {}, source);
        // Gives up after 10 s; a run that never pasted is still recorded, at about 10000 ms.
        while (paster.pastes.size() == pastes && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (run > 0)
            full << clock.nsecsElapsed() / 1e6;
    }

    QNetworkAccessManager network;
    Samples bare;
    // Built once and posted unchanged in every bare run, as compact JSON.
    const QByteArray body = QJsonDocument(
        QJsonObject{{"selectedText", text}, {"prompt", "Fix it."}, {"context", ""},
            {"use_gpt4",
                false}}).toJson(QJsonDocument::Compact);
    for (int run = 0; run <= runs; ++run) {
        // Same warm-up scheme as the loop above: `runs + 1` posts, with the first one's time
        // dropped.
        QNetworkRequest request(standin.url("/api/fix"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = network.post(request, body);
        while (!reply->isFinished() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        reply->readAll();
        if (run > 0)
            bare << clock.nsecsElapsed() / 1e6;
        // The reply is freed on a later pass through the event loop, while the next run's wait is
        // processing events.
        reply->deleteLater();
    }
    // The overhead is the difference of the two medians, not the median of per-run differences.
    std::printf("fix round trip (median of %d, backend delay %d ms): %.2f ms; bare request %.2f ms; overhead %.2f ms\n",
        runs, delay, full.median(), bare.median(), full.median() - bare.median());
    return 0;
}
