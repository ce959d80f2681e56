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

    // Text fix and prompt picker
    int fixRequestTimeoutMs = 60000;    // one request to "/api/fix"
    int loadingRingLimitMs = 10000;     // the loading ring never stays longer than this
    int ringAnimationDelayMs = 500;     // the ring's arc starts drawing after this
    int ringAnimationPeriodMs = 3000;   // one sweep of the ring's arc
    int ringFollowIntervalMs = 16;      // pointer poll while the ring follows it
    int pickerFocusRepeatMs = 50;       // the picker takes the focus again after this
    int fieldFocusDelayMs = 100;        // search and message fields take the focus after this
    int copiedFeedbackMs = 1500;        // "Copied!" stays this long
    int contextRecollectMs = 1000;      // reply-mode context is read a second time after this
    int editorStartTimeoutMs = 10000;   // the web editor helper must connect within this

    static const Timings& current();
    static void setCurrent(const Timings& timings);
    // Every delay divided down, for tests; time-outs keep their order of magnitude relations.
    static Timings fast();
};
