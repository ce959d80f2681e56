#pragma once

class QObject;

// SIGTERM, SIGINT and SIGHUP (a session logging out, Ctrl+C in a terminal) end the event loop
// normally, so pending work is written out before the process exits.
void quitEventLoopOnTerminationSignals(QObject* parent);
