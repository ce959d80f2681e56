#pragma once

#include "FakePlatform.h"
#include "SelectionCapture.h"
#include "Timings.h"

#include <QTest>

// A desktop of fakes with one active editor window whose application copies `copies` when it
// receives the copy chord (a null string: it copies nothing).
struct TextServicesFixture {
    static constexpr quint64 editorWindow = 0x1200003;
    static constexpr qint64 editorPid = 4242;

    FakePlatform platform;
    SelectionCapture capture{platform};
    QString copies;

    TextServicesFixture()
    {
        Timings timings = Timings::fast();
        timings.copyChordDeadlineMs = 20; // fakes answer at once: only "no change" waits this out
        timings.terminalPasteDeadlineMs = 20;
        Timings::setCurrent(timings);
        platform.fakeWindows().addWindow(editorWindow, "Editor", "notes.txt", editorPid);
        platform.fakeKeys().onChord = [this](KeySynthesizer::Chord chord, bool) {
            if (chord == KeySynthesizer::Chord::Copy && !copies.isNull())
                platform.fakeClipboard().setContentLater({{"text/plain", copies.toUtf8()}});
        };
    }

    FakeClipboardService& clipboard() { return platform.fakeClipboard(); }
    FakeKeySynthesizer& keys() { return platform.fakeKeys(); }
    FakeAccessibility& accessibility() { return platform.fakeAccessibility(); }
    FakeWindowSystem& windows() { return platform.fakeWindows(); }

    void answerAccessibility(AccessibilityService::Selection::Status status, const QString& text = {})
    {
        accessibility().selection.status = status;
        accessibility().selection.text = text;
    }

    // Runs one capture to its end.
    std::optional<CapturedSelection> captured()
    {
        std::optional<CapturedSelection> result;
        capture.getSelectedText([&](const CapturedSelection& selection) { result = selection; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000))
            return std::nullopt;
        return result;
    }
};
