#pragma once

#include "BottomPanel.h"
#include "DictationServices.h"
#include "TranscriptionView.h"
#include "TranscriptionViewModel.h"
#include "VoiceViewController.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <optional>

class ClipboardService;
class LocalKeyMonitor;

// One practice dictation at a time for the onboarding's voice pages, with the same display as the
// real thing: a press opens the dictation panel and records, the release finishes the recording and
// publishes the final transcript, which also goes on the clipboard; then the panel closes. The
// transcript is not pasted with a key chord: the practice page is our own window and takes the
// text itself.
//
// While monitoring, the hold key (the stand-in for Fn) is watched in this application's own windows
// (the global hold-key monitor is suspended while the onboarding is open); another key pressed
// while it is held makes a chord, which drops the dictation. Failures (no microphone,
// the speech service out of reach, nothing heard) are published in plain words through failed().
class TranscriptionPanelController : public QObject {
    Q_OBJECT
public:
    // `voice` is held weakly; `clipboard` may be null (the transcript then only gets published).
    TranscriptionPanelController(VoiceViewController* voice, const DictationServices& services,
        ClipboardService* clipboard, QObject* parent = nullptr);
    ~TranscriptionPanelController() override;

    // The hold key watched while monitoring, by X keysym (Right Ctrl by default).
    void setHoldKey(quint32 keysym);
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const;

    // true opens a dictation (a dictation still open is stopped and replaced); false finishes it.
    void handleFnKey(bool pressed);
    void finishDictation();
    // Stops the recording, if any, and closes the panel. A dictation already released keeps
    // finalizing and still publishes its transcript.
    void hidePanel();

    bool showTranscriptionView() const { return m_showTranscriptionView; }
    QString currentTranscript() const { return m_currentTranscript; }
    void setCurrentTranscript(const QString& text);

    BottomPanel* bottomPanel() const { return m_panel; }
    TranscriptionViewModel* transcriptionViewModel() const { return m_viewModel; }
    VoiceViewController* voiceController() const { return m_voice; }

    static constexpr QSize kPanelSize{180, 30};

    static QString noMicrophoneMessage();
    static QString unreachableMessage();
    static QString nothingHeardMessage();

signals:
    // A press opened a dictation (what went wrong before is over).
    void dictationStarted();
    void showTranscriptionViewChanged(bool shown);
    void currentTranscriptChanged(const QString& transcript);
    // A practice dictation failed; the message says why in plain words.
    void failed(const QString& message);

private:
    void setShowTranscriptionView(bool shown);
    void onViewModelChanged(TranscriptionViewModel* viewModel);
    void onFinished(TranscriptionViewModel* viewModel, const std::optional<QString>& transcript);
    void fail(TranscriptionViewModel* viewModel, const QString& message);
    void placePanel();
    void retire(TranscriptionViewModel* viewModel);

    QPointer<VoiceViewController> m_voice;
    DictationServices m_services;
    QPointer<ClipboardService> m_clipboard;
    LocalKeyMonitor* m_monitor = nullptr;
    QPointer<BottomPanel> m_panel;
    QPointer<TranscriptionView> m_display;
    QPointer<TranscriptionViewModel> m_viewModel;
    QPointer<TranscriptionViewModel> m_failedViewModel; // said why already
    bool m_showTranscriptionView = false;
    bool m_starting = false; // a start that fails at once is told after it returns, in plain words
    QString m_currentTranscript;
};
