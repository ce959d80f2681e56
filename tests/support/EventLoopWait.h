#pragma once

#include <functional>

// Waiting in the event loop at a millisecond's grain, for benchmarks: QTest::qWaitFor sleeps
// ten milliseconds between its checks, which would be measured too.

// Runs the event loop until `done` or `timeoutMs`, checking every `checkEveryMs`; returns done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs, int checkEveryMs = 1);
// Runs the event loop for `ms`.
void runEventLoopFor(int ms);
