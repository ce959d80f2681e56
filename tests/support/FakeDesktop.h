#pragma once

#include "FakePlatform.h"

#include <QStringList>

// A desktop of fakes with one active editor window. The focused application answers the chords
// as an editor would: the copy chord copies `copies` (a null string: nothing), the paste chord inserts
// the clipboard's text (kept in `pasted`; the application asks us for it, unless `ignoresPaste`), and Shift+Home
// selects `lineBeforeCaret` (a null string: the selection stays as it is), Right unselects it. Installs the short test
// timings.
struct FakeDesktop {
    static constexpr quint64 editorWindow = 0x1200003;
    static constexpr qint64 editorPid = 4242;

    FakePlatform platform;
    QString copies;
    QString lineBeforeCaret;
    QStringList pasted;
    bool ignoresPaste = false;
    int readsPasteAfterMs = 0; // how long after the paste chord the application asks for the text
    QStringList taken;         // what the application got each time it asked for the pasted text

    FakeDesktop();

    FakeClipboardService& clipboard() { return platform.fakeClipboard(); }
    FakeKeySynthesizer& keys() { return platform.fakeKeys(); }
    FakeAccessibility& accessibility() { return platform.fakeAccessibility(); }
    FakeWindowSystem& windows() { return platform.fakeWindows(); }

    void answerAccessibility(AccessibilityService::Selection::Status status, const QString& text = {});
    // The windows that were active when a paste chord went out, in order.
    QList<quint64> pasteWindows();
};
