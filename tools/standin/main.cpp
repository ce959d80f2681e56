// quillo-standin [--port N]: serves the hosted services' endpoints on 127.0.0.1.
// Prints "quillo-standin listening on PORT" once ready (port 0 picks a free one).
#include "AnalyticsEndpoints.h"
#include "AudioEndpoints.h"
#include "AuthEndpoints.h"
#include "BackendEndpoints.h"
#include "StandinServer.h"
#include "UpdateEndpoints.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Without --port the server listens on 8787; the value stays text here and is converted only
    // when listening.
    QCommandLineOption portOption("port", "Port to listen on (0: any free port).", "port", "8787");
    parser.addOption(portOption);
    // process() prints help and exits for --help, and exits with an error on unknown options.
    parser.process(app);

    // All endpoint modules register their routes before listening starts.
    StandinServer server;
    registerAuthEndpoints(server);
    registerBackendEndpoints(server);
    registerAudioEndpoints(server);
    registerAnalyticsEndpoints(server);
    registerUpdateEndpoints(server);

    // Text that is not a number converts to 0, which picks any free port.
    if (!server.listen(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "quillo-standin: cannot listen on port %s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    // port() reports the bound port, so with 0 the free port actually chosen is printed.
    std::printf("quillo-standin listening on %u\n", unsigned(server.port()));
    // When stdout is a pipe it is buffered, so the flush lets a waiting test see the ready line at
    // once.
    std::fflush(stdout);
    return app.exec();
}
