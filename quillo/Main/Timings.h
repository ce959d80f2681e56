#pragma once

// Every delay and time-out of the application in one place, in milliseconds.
// Tests install shorter values with Timings::setCurrent() so they run in milliseconds.
// Each area appends its own fields below; keep the product values as the defaults.
struct Timings {
    // Start-up and status menu
    int onboardingDelayMs = 500;        // onboarding window after launch
    int menuRebuildDelayMs = 1000;      // second build of the status menu
    int reminderPopoverMs = 30000;      // reminder popover stays this long
    int singleInstanceTimeoutMs = 1500; // a second start waits this long for the first one

    // Session and secrets
    int secretStoreDeadlineMs = 5000;   // a keychain job that does not answer by then failed
    int authRequestTimeoutMs = 15000;   // one request to the auth service
    int updateCheckTimeoutMs = 10000;   // one request to the version feed

    static const Timings& current();
    static void setCurrent(const Timings& timings);
    // Every delay divided down, for tests; time-outs keep their order of magnitude relations.
    static Timings fast();
};
