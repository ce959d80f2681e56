#pragma once

#include <QString>
#include <QStringList>

// Every delay and time-out of the application in one place, in milliseconds.
// Tests install shorter values with Timings::setCurrent() so they run in milliseconds.
// Each area appends its own fields below; keep the product values as the defaults, and name each
// new field in the table of Timings.cpp (the build fails until it is there).
struct Timings {
    // Start-up and status menu
    int onboardingDelayMs = 500;        // onboarding window after launch
    int menuRebuildDelayMs = 1000;      // second build of the status menu
    int reminderPopoverMs = 30000;      // reminder popover stays this long
    int singleInstanceTimeoutMs = 6000; // a second start waits this long for a busy first one
    // A notice (the tray's or, without a tray, our label) stays as noticeShownMs() says: at least a
    // desktop notification's usual time (notification servers keep one 5 to 10 s), longer when a
    // slow reader needs longer for its text (a path in it is read letter by letter), at most so
    // long that the next one is kept waiting.
    int noticeMs = 7000;
    int noticeMsPerCharacter = 80; // 12.5 characters a second, half an average reader's pace
    int noticeLongestMs = 30000;
    // A notice that comes while another shows takes its place once that one has been read this long:
    // a burst of them never keeps the last waiting for their sum.
    int noticeOvertakeMs = 4000;

    // Settings file
    int settingsLockWaitMs = 10000;    // a write waits this long for the lock another program holds
    int settingsRetryMs = 5000;        // a write that lock held back is tried again after this
    int settingsQuitLockWaitMs = 3000; // quitting waits this long for it, once; the rest is kept for the next start

    // Session and secrets
    int secretStoreDeadlineMs = 5000; // a keychain job that does not answer by then failed
    int authRequestTimeoutMs = 15000; // one whole request to the auth service, sent to last byte read
    int updateCheckTimeoutMs = 10000; // one whole request to the version feed

    // Sign-in
    int connectDeviceTimeoutMs = 60000; // the whole "/api/connect_device" request after a sign-in

    // Text fix and prompt picker
    int fixRequestTimeoutMs = 60000;  // one whole fix: its session refresh, then "/api/fix" to the last byte
    int ringAnimationDelayMs = 500;   // the ring's arc starts drawing after this
    int ringAnimationPeriodMs = 3000; // one sweep of the ring's arc
    int ringFollowIntervalMs = 16;    // pointer poll while the ring follows it
    int pickerFocusRepeatMs = 50;     // the picker takes the focus again after this
    int pickerFocusGraceMs = 300;     // a picker that got the focus back within this stays open
    int fieldFocusDelayMs = 100;      // search and message fields take the focus after this
    int copiedFeedbackMs = 1500;      // "Copied!" stays this long
    int savedIndicatorMs = 2000;      // the prompt editor's "Saved!" stays this long
    int contextRecollectMs = 1000;    // reply-mode context is read a second time after this
    int editorStartTimeoutMs = 10000; // the web editor helper must connect within this
    int lineSelectSettleMs = 100;     // after selecting the current line, before reading it

    // Dictation
    int dictationReconnectMs = 3000;       // a dropped speech socket is opened again after this
    int dictationOpenTimeoutMs = 120000;   // a speech socket not open by then is dropped (and retried)
    int dictationHeartbeatMs = 10000;      // ping interval while recording
    int dictationFinalizeWaitMs = 30000;   // the final transcript is awaited this long after Finalize
    int dictationCleanupMs = 1000;         // a stopped session is cleaned up after this
    int dictationSocketCloseMs = 1000;     // the socket closes this long after a "finalize_result"
    int dictationReleaseDebounceMs = 1000; // a release this close to the last accepted one waits until then
    int dictationHoldAloneMs = 250;        // the hold key starts a dictation once held alone this long
    int dictationPasteTimeoutMs = 60000;   // hold key: the panel closes when no transcript came by then
    int holdToTranscribeTimeoutMs = 15000; // shortcut key: the same, shorter
    int dictationPanelFadeInMs = 200;      // the dictation panel appears over this
    int dictationPanelFadeOutMs = 100;     // and disappears over this
    int dictationHudCloseDelayMs = 1500;   // "Pasted!" stays this long (a message: as a notice), then
    int dictationHudCloseFadeMs = 200;     // fades over this

    // Reading and writing other applications' text
    int activationDeadlineMs = 500;             // a window we re-activate must be the active one by then
    int activationPollMs = 5;                   // the active window is re-read this often meanwhile
    int modifierReleaseWaitMs = 500;            // the user's held modifiers must be up by then, else we release them
    int modifierPollMs = 5;                     // the key state is re-read this often meanwhile
    int copyChordDeadlineMs = 500;              // the clipboard must change by then after the copy chord
    int pasteChordDelayMs = 10;                 // between writing the clipboard and the paste chord
    int terminalPasteDeadlineMs = 500;          // a terminal that pastes asks for the text by then
    int accessibilityCallTimeoutMs = 250;       // one AT-SPI call; an application this slow is not answering
    int accessibilitySelectionDeadlineMs = 500; // the whole AT-SPI selection read
    int accessibilityWalkDeadlineMs = 1500;     // the focused-window walk returns what it has read by then
    int windowContextRetryMs = 300;             // between the attempts to read the focused window
    int clipboardSnapshotDeadlineMs = 300;      // the clipboard's owner must have answered (its formats) by then,
                                                // unless its process is alive: then within clipboardTransferBoundMs
    int primaryReadDeadlineMs = 300;            // PRIMARY's owner must have handed over its text by then
    int clipboardTransferStallMs = 3000;        // an owner that answered must hand over each next part within this
    int clipboardTransferBoundMs = 10000;       // a whole clipboard read, however it progresses
    int clipboardGiveBackDeadlineMs = 10000;    // a paste not read by then keeps its text on the clipboard
    int leftTextToldMs = 1000;               // a text left for the user and still waiting for its turn is told by then
    int pasteTakenSettleMs = 100;            // after the paste's first read, before the clipboard is given back
    int accessibilityStatusDeadlineMs = 500; // the desktop must tell whether accessibility is on by then
    int accessibilityOfferMs = 20000;        // the offer to turn accessibility on stays this long (it asks)

    // Onboarding
    int inputDeviceProbeDeadlineMs = 5000; // the sound server must tell which microphone there is by then
    int recordingPulseMs = 500;            // the recording dot grows or shrinks over this
    // The onboarding's practice pages
    int practiceFocusDelayMs = 100;      // the practice box takes the focus this long after its page shows
    int practiceKeyPulseOnMs = 500;      // the shortcut's keycaps light up this long
    int practiceKeyPulseOffMs = 2000;    // and rest this long between two pulses
    int practiceTranscriptCardMs = 5000; // a practice transcript stays on its card this long
    int practiceShortcutSaveMs = 500;    // a recorded voice shortcut is kept this long after its last key
    int practiceListeningCardMs = 300;   // the final page's listening card may show this long after it opens

    // How long a notice of that many characters stays on screen.
    int noticeShownMs(qsizetype characters) const;

    // Sets the fields named in `overrides`, "fixRequestTimeoutMs=2000,dictationFinalizeWaitMs=3000"
    // (QUILLO_TIMINGS: shorter waits for end-to-end tests and trials, longer ones for a busy test
    // machine), each logged. Returns the items refused (an unknown name, a value that is not a
    // whole number of milliseconds), each logged too; the others apply.
    QStringList applyOverrides(const QString& overrides);
    // The names applyOverrides() knows: every field's.
    static QStringList names();

    static const Timings& current();
    static void setCurrent(const Timings& timings);
    // Every delay divided down, for tests; time-outs keep their order of magnitude relations.
    static Timings fast();
};
