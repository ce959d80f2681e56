#pragma once

#include "LeftText.h"
#include "Paster.h"

#include <QString>

#include <optional>

// What the user is told of a text of ours that did not go where it was meant to, kept as a value:
// its words are made when it shows (ClipboardNotices::said), from where the text is then, so that it
// never claims a place the text has left while it waits behind other notices.
struct TextNotice {
    enum class Work {
        Fix,             // a fixed text that was not pasted (`outcome` says why)
        Dictation,       // a transcript that was not pasted (`outcome` says why)
        LateDictation,   // a transcript that came after its dictation timed out
        PasteNotRead,    // a paste its application never read: the user's clipboard was not given back
        PasteCopiedOver, // the user copied something before the application read the paste
    };
    Work work = Work::Fix;
    Paster::Outcome outcome = Paster::Outcome::NotActivated;
    LeftTextRef left;  // where the text went; null when nothing follows it
    QString app;       // the application the text was meant for, when known
    QString ownWindow; // the name of Quillo's own window the work was started in ("reminder"), when it was one
    // The loans' mark of what happened, when no text follows: notices waiting together are told in
    // the order of their events (a text's own mark, when one follows).
    quint64 mark = 0;
};

// What a notice says as it shows: its words, and what they claim the clipboard and PRIMARY hold.
struct SaidNotice {
    QString words;
    std::optional<QString> clipboard;
    std::optional<QString> selection;
};
