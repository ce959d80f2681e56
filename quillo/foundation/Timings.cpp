/*
 * Keeps one process-wide set of Timings that code reads through current() and replaces through
 * setCurrent(), plus a compile-time table naming every field so that overrides can set fields by
 * their names. applyOverrides parses a comma-separated "name=ms" string against that table and
 * writes accepted values into the object it is called on; names() lists the same spellings. The
 * static asserts tie the table to the struct, so a field added without an entry stops the build.
 * fast() builds a set of short delays, leaving unassigned fields at their defaults.
 */
#include "Timings.h"
#include "Logging.h"

#include <QLoggingCategory>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {
// Default-constructed, so current() returns the defaults until setCurrent() is called.
Timings g_timings;

// Pairs a field's spelling with a pointer to that member, so one entry serves both lookup by name
// and assignment.
struct NamedTiming {
    std::string_view name;
    int Timings::*field;
};

// Every field by its name, for overrides.
#define QUILLO_TIMING(field)                                                                                           \
    NamedTiming { #field, &Timings::field }
// The macro stringifies the member, so each name is exactly the field's identifier and cannot
// drift from it.
constexpr NamedTiming kNamedTimings[] = {
    QUILLO_TIMING(onboardingDelayMs),
    QUILLO_TIMING(menuRebuildDelayMs),
    QUILLO_TIMING(reminderPopoverMs),
    QUILLO_TIMING(singleInstanceTimeoutMs),
    QUILLO_TIMING(noticeMs),
    QUILLO_TIMING(noticeMsPerCharacter),
    QUILLO_TIMING(noticeLongestMs),
    QUILLO_TIMING(noticeOvertakeMs),
    QUILLO_TIMING(settingsLockWaitMs),
    QUILLO_TIMING(settingsRetryMs),
    QUILLO_TIMING(settingsQuitLockWaitMs),
    QUILLO_TIMING(secretStoreDeadlineMs),
    QUILLO_TIMING(authRequestTimeoutMs),
    QUILLO_TIMING(updateCheckTimeoutMs),
    QUILLO_TIMING(connectDeviceTimeoutMs),
    QUILLO_TIMING(fixRequestTimeoutMs),
    QUILLO_TIMING(ringAnimationDelayMs),
    QUILLO_TIMING(ringAnimationPeriodMs),
    QUILLO_TIMING(ringFollowIntervalMs),
    QUILLO_TIMING(pickerFocusRepeatMs),
    QUILLO_TIMING(pickerFocusGraceMs),
    QUILLO_TIMING(fieldFocusDelayMs),
    QUILLO_TIMING(copiedFeedbackMs),
    QUILLO_TIMING(savedIndicatorMs),
    QUILLO_TIMING(contextRecollectMs),
    QUILLO_TIMING(editorStartTimeoutMs),
    QUILLO_TIMING(lineSelectSettleMs),
    QUILLO_TIMING(dictationReconnectMs),
    QUILLO_TIMING(dictationOpenTimeoutMs),
    QUILLO_TIMING(dictationHeartbeatMs),
    QUILLO_TIMING(dictationFinalizeWaitMs),
    QUILLO_TIMING(dictationCleanupMs),
    QUILLO_TIMING(dictationSocketCloseMs),
    QUILLO_TIMING(dictationReleaseDebounceMs),
    QUILLO_TIMING(dictationHoldAloneMs),
    QUILLO_TIMING(dictationPasteTimeoutMs),
    QUILLO_TIMING(holdToTranscribeTimeoutMs),
    QUILLO_TIMING(dictationPanelFadeInMs),
    QUILLO_TIMING(dictationPanelFadeOutMs),
    QUILLO_TIMING(dictationHudCloseDelayMs),
    QUILLO_TIMING(dictationHudCloseFadeMs),
    QUILLO_TIMING(activationDeadlineMs),
    QUILLO_TIMING(activationPollMs),
    QUILLO_TIMING(modifierReleaseWaitMs),
    QUILLO_TIMING(modifierPollMs),
    QUILLO_TIMING(copyChordDeadlineMs),
    QUILLO_TIMING(pasteChordDelayMs),
    QUILLO_TIMING(terminalPasteDeadlineMs),
    QUILLO_TIMING(accessibilityCallTimeoutMs),
    QUILLO_TIMING(accessibilitySelectionDeadlineMs),
    QUILLO_TIMING(accessibilityWalkDeadlineMs),
    QUILLO_TIMING(windowContextRetryMs),
    QUILLO_TIMING(clipboardSnapshotDeadlineMs),
    QUILLO_TIMING(primaryReadDeadlineMs),
    QUILLO_TIMING(clipboardTransferStallMs),
    QUILLO_TIMING(clipboardTransferBoundMs),
    QUILLO_TIMING(clipboardGiveBackDeadlineMs),
    QUILLO_TIMING(leftTextToldMs),
    QUILLO_TIMING(pasteTakenSettleMs),
    QUILLO_TIMING(accessibilityStatusDeadlineMs),
    QUILLO_TIMING(accessibilityOfferMs),
    QUILLO_TIMING(inputDeviceProbeDeadlineMs),
    QUILLO_TIMING(recordingPulseMs),
    QUILLO_TIMING(practiceFocusDelayMs),
    QUILLO_TIMING(practiceKeyPulseOnMs),
    QUILLO_TIMING(practiceKeyPulseOffMs),
    QUILLO_TIMING(practiceTranscriptCardMs),
    QUILLO_TIMING(practiceShortcutSaveMs),
    QUILLO_TIMING(practiceListeningCardMs),
};
#undef QUILLO_TIMING

// Compares every pair at compile time; a repeated pointer or a repeated name fails the second
// static_assert.
constexpr bool eachFieldOnce()
{
    for (auto a = std::begin(kNamedTimings); a != std::end(kNamedTimings); ++a)
        for (auto b = std::next(a); b != std::end(kNamedTimings); ++b)
            if (a->field == b->field || a->name == b->name)
                return false;
    return true;
}
// Timings holds ints only: as many distinct entries as ints means every field is named.
static_assert(sizeof(Timings) == std::size(kNamedTimings) * sizeof(int), "a field of Timings is missing in the table");
static_assert(eachFieldOnce(), "a field of Timings is named twice in the table");

} // namespace

// Returns a reference to the one global, so a held reference sees the values of a later
// setCurrent().
const Timings& Timings::current() { return g_timings; }

// Replaces every field at once by copy assignment.
void Timings::setCurrent(const Timings& timings) { g_timings = timings; }

int Timings::noticeShownMs(qsizetype characters) const
{
    // The product is taken in 64 bits, so a long text times a large per-character rate cannot
    // overflow int. The result is at least noticeMs and at most noticeLongestMs: with noticeMs
    // 3000, 40 ms per character and a 6000 ms cap, 50 characters give 3000, 100 give 4000 and 500
    // give 6000. If noticeMs exceeds the cap, the cap wins.
    const qint64 reading = qint64(characters) * noticeMsPerCharacter;
    return int(std::min<qint64>(noticeLongestMs, std::max<qint64>(noticeMs, reading)));
}

QStringList Timings::applyOverrides(const QString& overrides)
{
    QStringList refused;
    // Empty items, as in "a=1,,b=2", are skipped. For "fieldFocusDelayMs=5, foo=1, noticeMs=-3"
    // only the first is applied; the other two are refused and returned as written.
    for (const QString& item : overrides.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Text before the first '='; names are matched exactly, case included, after trimming.
        const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = false;
        // Everything after the first '='; an item without '=' yields empty text, which fails toInt
        // and is refused.
        const int value = item.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
        const QByteArray key = name.toUtf8();
        const auto named = std::find_if(std::begin(kNamedTimings), std::end(kNamedTimings),
            [&](const NamedTiming& entry) {
            return entry.name == std::string_view(key.constData(), size_t(key.size()));
        });
        // Zero is accepted; negative values, non-numbers and unknown names are refused and logged.
        if (!ok || value < 0 || named == std::end(kNamedTimings)) {
            qCWarning(lcMain).noquote() << "QUILLO_TIMINGS: ignoring" << item;
            refused << item;
            continue;
        }
        // Writes through the member pointer into this object; a name given twice keeps its last
        // value.
        this->*(named->field) = value;
        qCInfo(lcMain).noquote() << "QUILLO_TIMINGS:" << name << "=" << value << "ms";
    }
    return refused;
}

// In table order, which is the declaration order the table lists.
QStringList Timings::names()
{
    QStringList names;
    for (const NamedTiming& entry : kNamedTimings)
        names << QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size()));
    return names;
}

// The fields not assigned here (noticeLongestMs, noticeOvertakeMs, leftTextToldMs) keep their
// default values.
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
    // Zero per character makes noticeShownMs return noticeMs for any length, unless the default
    // noticeLongestMs is lower.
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
