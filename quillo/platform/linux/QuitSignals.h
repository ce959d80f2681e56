#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP (a session logging out, Ctrl+C in a terminal) end the event loop
// normally, so pending work is written out before the process exits. `quit` runs on the event
// loop for each signal; by default it is QCoreApplication::quit.
void quitEventLoopOnTerminationSignals(QObject* parent, std::function<void()> quit = {});
