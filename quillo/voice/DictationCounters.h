#pragma once

#include <QtGlobal>

// Where dictated words are counted: the dashboard's counters, which the shell owns and hands down
// with the dictation's services, so that voice does not reach into the settings.
class DictationCounters {
public:
    virtual ~DictationCounters() = default;

    // A dictation's first final transcript with words: the dictation counts, with its words.
    virtual void recordTranscription(qint64 words) = 0;
    // Each later final of the same dictation: only its words count.
    virtual void recordWords(qint64 words) = 0;
};
