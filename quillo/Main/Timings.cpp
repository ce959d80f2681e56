/*
 * Keeps one process-wide Timings that starts with the product values; setCurrent copies a
 * replacement in, and fast() gives short values for tests.
 */
#include "Timings.h"

namespace {
Timings g_timings;
}

const Timings& Timings::current() { return g_timings; }

void Timings::setCurrent(const Timings& timings) { g_timings = timings; }

Timings Timings::fast()
{
    Timings t;
    t.onboardingDelayMs = 5;
    t.menuRebuildDelayMs = 10;
    t.reminderPopoverMs = 30;
    t.singleInstanceTimeoutMs = 1000;
    t.secretStoreDeadlineMs = 500;
    t.authRequestTimeoutMs = 2000;
    t.updateCheckTimeoutMs = 2000;
    return t;
}
