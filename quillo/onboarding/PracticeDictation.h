#pragma once

#include "CaretPaster.h"
#include "DictationServices.h"
#include "DictationShell.h"

#include <QObject>
#include <memory>

class ClipboardService;
class DictationController;
class LocalKeyMonitor;

// The dictation of the onboarding's voice pages: the application's own dictation (panel, display,
// recording, failures, time-out), with the transcript handed to the practice page instead of
// pasted with a key chord: the page is our own window and takes the text itself. The transcript
// also goes on the clipboard, as a real paste leaves it there.
//
// While monitoring, the hold key is watched in this application's own windows (the global hold-key
// monitor is suspended while the onboarding is open); another key pressed while it is held makes a
// chord, which drops the dictation silently. What the display says when a dictation does not give
// a transcript is published through failed(), once per dictation.
class PracticeDictation : public QObject, private CaretPaster, private DictationShell {
    Q_OBJECT
public:
    // `clipboard` outlives this; `holdKey` is an X keysym (Right Ctrl by default).
    PracticeDictation(const DictationServices& services, ClipboardService& clipboard, quint32 holdKey,
        QObject* parent = nullptr);
    ~PracticeDictation() override;

    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const;

    // true starts a dictation at once (one still running stops and gives nothing); false finishes it.
    void handleVoiceKey(bool pressed);
    // Closes the panel and drops a recording still running. A dictation already released goes on
    // finishing and still hands over its transcript.
    void hidePanel();
    // A dictation's panel is up (from the press until the display closes).
    bool isShowing() const;

    DictationController& dictation() const { return *m_dictation; }

signals:
    // A press opened a dictation (what went wrong before is over).
    void dictationStarted();
    void showingChanged(bool shown);
    void transcribed(const QString& transcript);
    void failed(const QString& message);

private:
    void pasteAtCaret(const QString& text, const WindowInfo& target, std::function<void(bool pasted)> done) override;
    // Every notice of the lifecycle is also a message it shows: failed() carries those.
    void showNotice(const QString&) override {}
    bool isOnboardingVisible() const override { return false; }
    void updateShowing();

    ClipboardService& m_clipboard;
    std::unique_ptr<DictationController> m_dictation;
    LocalKeyMonitor* m_monitor = nullptr;
    quint64 m_failedId = 0;
    bool m_showing = false;
};
