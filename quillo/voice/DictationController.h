#pragma once

#include "Paster.h"

#include "BottomPanel.h"
#include "DictationServices.h"
#include "TranscriptionView.h"
#include "TranscriptionViewModel.h"
#include "WindowSystem.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <memory>
#include <optional>

class CaretPaster;
class DictationShell;
class EarlyCapture;
class QTimer;

// Push-to-talk on the shell side. Pressing the voice key opens the dictation display in a panel at
// the bottom centre of the screen and starts the recording; releasing it finishes the recording,
// waits for the final transcript and pastes it at the caret of the active application, then closes
// the panel. The display only shows what the view model says; the recording is started and ended here.
//
// The hold key is also a modifier (Right Ctrl+C): its press opens only the microphone, into memory.
// The dictation (panel, cue, connection, context) starts once the key has been held alone for a
// moment, and takes that audio along; another key before then, or a release, drops it unseen. The
// shortcut starts at once. A release close after the previous one waits until the debounce has
// passed, then finishes: no recording goes on without a key held.
//
// Every dictation has an id. A new press stops the dictation still running (it pastes nothing) and
// whatever that one reports later is dropped. A transcript that comes after the paste time-out goes
// to the clipboard only, with a notice (with no clipboard given, to the paster as a timely one
// does); an empty or missing transcript pastes nothing; a transcript that cannot be pasted (the
// window changed) stays on the clipboard, with a notice. Failures show a short message on the
// display before it closes.
class DictationController : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Pasted,
        NotPasted,         // the paste could not go to the window: on the clipboard only
        EmptyTranscript,   // nothing was said: nothing pasted
        NoTranscript,      // the service gave no final transcript
        Unreachable,       // the speech service could not be reached
        Failed,            // an error ended the dictation
        Cancelled,         // closed or cancelled before the release
        Superseded,        // a new press stopped it
        OnboardingSkipped, // the onboarding window was open
        LateToClipboard,   // came after the time-out: on the clipboard only
    };
    Q_ENUM(Outcome)

    // `shell`, `paster` and `clipboard` outlive the controller; every dictation gets `services`.
    // `clipboard` null: the owner's paster takes every transcript into a box of its own (the
    // onboarding's practice), and the clipboard is never touched.
    DictationController(DictationShell& shell, CaretPaster& paster, const DictationServices& services,
        QObject* parent = nullptr);
    ~DictationController() override;

    // Decodes the sound cues so that the first dictation's cue plays on time. Loading the sound
    // system is the larger part of it: the owner calls this once the start-up has nothing more
    // urgent to do.
    void preloadSoundCues();

    // The hold key (the platform voice key): pressed and released. A press counts while a voice
    // setting is on; a release always counts. `since` is the press's mark (ClipboardLoans::mark):
    // the transcript's paste counts the user's keys from it (CaretPaster::pasteAtCaret).
    void handleVoiceKey(bool pressed, quint64 since = 0);
    // The "HoldToTranscribe" shortcut's key-down and key-up handlers; `since` as above.
    void holdToTranscribeKeyDown(quint64 since = 0);
    void holdToTranscribeKeyUp();
    // The hold key was part of a chord: a press not yet a dictation is dropped silently, a running
    // dictation stops without pasting.
    void cancelDictation();
    // Closes the panel; a recording still running is stopped. Callable from any thread.
    void closeTranscriptionPanel();
    // A key the caller watches itself (the onboarding's practice): the press starts a dictation at
    // once, with no setting asked and no hold-alone wait; the release finishes it as the hold key's does.
    void beginDictation();
    void releaseDictation();
    // The panel's window title and accessible name ("Dictation").
    void setPanelTitle(const QString& title) { m_panelTitle = title; }
    // The panel's size while it records (kPanelSize unless its owner wants another).
    void setPanelSize(const QSize& size) { m_panelSize = size; }
    QSize panelSize() const { return m_panelSize; }

    TranscriptionViewModel* transcriptionViewModel() const { return m_viewModel; }
    BottomPanel* bottomPanel() const { return m_panel; }
    TranscriptionView* display() const { return m_display; }
    quint64 currentDictationId() const { return m_dictationId; }
    // From the hold key's press until the dictation it starts has ended (pasted or not).
    bool isUnderWay() const { return m_holdPending || m_dictationId > m_endedId; }
    // The hold key is down and not yet held alone long enough to be a dictation.
    bool isHoldPending() const { return m_holdPending; }
    QDateTime lastHoldReleaseTime() const { return m_lastHoldReleaseTime; }

    static constexpr QSize kPanelSize{100, 40};

    // What the display (or a notice) says when a dictation does not end in a paste. A start that
    // fails says why in the view model's words.
    static QString noTranscriptMessage();
    static QString unreachableMessage();
    static QString emptyTranscriptMessage();
    // The time-out's message, which says where a late transcript goes.
    QString timeoutMessage() const;
    static QString lateMessage();
    // Why the transcript was not pasted, for the paste's `outcome`; `ownWindow` names the window of
    // Quillo's own it was started in ("reminder"), when it was one the shell names.
    static QString notPastedMessage(Paster::Outcome outcome = Paster::Outcome::NotActivated,
        const QString& ownWindow = {});
    // The same without where the text is, for a notice that says where it is when it shows.
    static QString notPastedWhy(Paster::Outcome outcome = Paster::Outcome::NotActivated, const QString& ownWindow = {});
    static QString lateWhy();
    static QString supersededMessage();

signals:
    void dictationStarted(quint64 id);
    void dictationEnded(quint64 id, DictationController::Outcome outcome);
    // A message the display (or a notice) showed for this dictation.
    void messageShown(quint64 id, const QString& message);
    void panelClosed();

private:
    bool voiceKeyEnabled() const;
    void armHoldKey(quint64 since);
    void dropHold(const char* why);
    void startDictation(std::unique_ptr<EarlyCapture> early = {}, quint64 since = 0);
    void release(int timeoutMs);
    void finishDictation(int timeoutMs);
    void pasteTranscript(quint64 id, const std::optional<QString>& transcript, bool unreachable);
    void onPasteAnswered(quint64 id, Paster::Outcome outcome, const LeftTextRef& left, const QString& ownWindow);
    void onLateAnswered(quint64 id, Paster::Outcome outcome, const LeftTextRef& left);
    void onTranscriberFailed(quint64 id);
    void onTimeout(quint64 id);
    void onViewModelChanged(quint64 id);
    void showMessage(const QString& message);
    void end(quint64 id, Outcome outcome);
    void closeNow(bool fade);
    void placePanel(int width);
    void retire(TranscriptionViewModel* viewModel);
    int debounceLeftMs() const;
    QDateTime now() const;

    DictationShell& m_shell;
    CaretPaster& m_paster;
    DictationServices m_services;
    quint64 m_dictationId = 0;
    WindowInfo m_target;  // the window the current dictation's transcript goes to
    QString m_targetName; // its name, when it is one of our own windows the shell names
    QPointer<TranscriptionViewModel> m_viewModel;
    QPointer<BottomPanel> m_panel;
    QPointer<TranscriptionView> m_display;
    QTimer* m_timeout = nullptr;
    QTimer* m_holdAlone = nullptr;       // the hold key becomes a dictation when this fires
    QTimer* m_deferredRelease = nullptr; // a debounced release finishes when this fires
    std::unique_ptr<EarlyCapture> m_early;
    bool m_holdPending = false;
    quint64 m_holdSince = 0; // the pending hold key's press mark
    quint64 m_since = 0;     // the running dictation's key press mark
    quint64 m_timedOutId = 0;
    quint64 m_endedId = 0;
    QDateTime m_lastHoldReleaseTime;
    QString m_shownMessage;
    QString m_panelTitle = QStringLiteral("Dictation");
    QSize m_panelSize = kPanelSize;
};
