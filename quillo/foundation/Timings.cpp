#include "Timings.h"

#include <algorithm>

namespace {
Timings g_timings;
}

const Timings& Timings::current() { return g_timings; }

void Timings::setCurrent(const Timings& timings) { g_timings = timings; }

int Timings::noticeShownMs(qsizetype characters) const
{
    const qint64 reading = qint64(characters) * noticeMsPerCharacter;
    return int(std::min<qint64>(noticeLongestMs, std::max<qint64>(noticeMs, reading)));
}

Timings Timings::fast()
{
    Timings t;
    t.onboardingDelayMs = 5;
    t.menuRebuildDelayMs = 10;
    t.reminderPopoverMs = 30;
    t.singleInstanceTimeoutMs = 1000;
    t.noticeMs = 50;
    t.settingsLockWaitMs = 1000;
    t.settingsRetryMs = 50;
    t.settingsQuitLockWaitMs = 300;
    t.noticeMsPerCharacter = 0;
    t.secretStoreDeadlineMs = 500;
    t.authRequestTimeoutMs = 2000;
    t.connectDeviceTimeoutMs = 2000;
    t.updateCheckTimeoutMs = 2000;
    t.fixRequestTimeoutMs = 1500;
    t.ringAnimationDelayMs = 5;
    t.ringAnimationPeriodMs = 60;
    t.ringFollowIntervalMs = 5;
    t.pickerFocusRepeatMs = 5;
    t.pickerFocusGraceMs = 20;
    t.fieldFocusDelayMs = 5;
    t.copiedFeedbackMs = 30;
    t.savedIndicatorMs = 40;
    t.contextRecollectMs = 20;
    t.editorStartTimeoutMs = 20000;
    t.lineSelectSettleMs = 5;
    t.dictationReconnectMs = 30;
    t.dictationOpenTimeoutMs = 5000;
    t.dictationHeartbeatMs = 100;
    t.dictationFinalizeWaitMs = 300;
    t.dictationCleanupMs = 10;
    t.dictationSocketCloseMs = 10;
    t.dictationReleaseDebounceMs = 100;
    t.dictationHoldAloneMs = 10;
    t.dictationPasteTimeoutMs = 600;
    t.holdToTranscribeTimeoutMs = 150;
    t.dictationPanelFadeInMs = 2;
    t.dictationPanelFadeOutMs = 1;
    t.dictationHudCloseDelayMs = 15;
    t.dictationHudCloseFadeMs = 2;
    t.dictationHudErrorHoldMs = 25;
    t.activationDeadlineMs = 1000; // a real window manager answers; never the limit in a passing test
    t.activationPollMs = 2;
    t.modifierReleaseWaitMs = 40;
    t.modifierPollMs = 2;
    t.copyChordDeadlineMs = 400; // a real application answers the chord
    t.pasteChordDelayMs = 1;
    t.terminalPasteDeadlineMs = 400; // a real terminal asks for the text
    t.accessibilityCallTimeoutMs = 200;
    t.accessibilitySelectionDeadlineMs = 1000;
    t.accessibilityWalkDeadlineMs = 1000;
    t.windowContextRetryMs = 3;
    t.clipboardSnapshotDeadlineMs = 300; // a real owner answers in milliseconds
    t.primaryReadDeadlineMs = 300;       // likewise
    t.clipboardTransferStallMs = 3000;   // real owners: as the product
    t.clipboardTransferBoundMs = 10000;
    t.clipboardGiveBackDeadlineMs = 4000; // past a late reader's 2 s; one that never reads waits this long
    t.pasteTakenSettleMs = 20;
    t.ownKeyEchoMs = 0; // the fakes echo no key
    t.accessibilityStatusDeadlineMs = 50;
    t.accessibilityOfferMs = 100;
    t.inputDeviceProbeDeadlineMs = 3000; // a real sound server answers
    t.recordingPulseMs = 10;
    t.practiceFocusDelayMs = 5;
    t.practiceKeyPulseOnMs = 10;
    t.practiceKeyPulseOffMs = 20;
    t.practiceTranscriptCardMs = 300;
    t.practiceShortcutSaveMs = 10;
    t.practiceListeningCardMs = 5;
    return t;
}
