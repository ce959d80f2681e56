#pragma once

#include "DictationServices.h"
#include "Permissions.h"
#include "TranscriberError.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SpeechTranscriber;
class EarlyCapture;

// The observable state of one dictation: gathers the dictation context, owns the streaming client
// (made on first use), starts and finishes the recording when its owner asks, publishes recording,
// processing, level and error state, and turns client errors into messages. GUI thread only.
class TranscriptionViewModel : public QObject, public SpeechTranscriberDelegate {
    Q_OBJECT
public:
    // The four context entries: "appName", "windowName", "inputSource", "allWindowNames" (joined
    // with ", "), read from the services' context source; without one the context stays as given.
    using Context = QHash<QString, QString>;
    using Completion = std::function<void(const std::optional<QString>& transcript)>;

    explicit TranscriptionViewModel(const DictationServices& services, const Context& contextInfo = {},
        QObject* parent = nullptr);
    ~TranscriptionViewModel() override;

    SpeechTranscriber* transcriber();

    const Context& contextInfo() const { return m_contextInfo; }
    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }
    bool isInitializing() const { return m_isInitializing; }
    bool shouldHideWindow() const { return m_shouldHideWindow; }
    // The transcript went to the paster, which has not said yet whether it pasted it (it may wait
    // for the clipboard behind another paste).
    bool isPasting() const { return m_isPasting; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QString& transcriptText() const { return m_transcriptText; }
    float audioLevel() const { return m_audioLevel; }

    // Owners and the display write these directly (release handling, close sequence).
    void setRecording(bool value) { assign(m_isRecording, value); }
    void setProcessing(bool value) { assign(m_isProcessing, value); }
    void setShouldHideWindow(bool value) { assign(m_shouldHideWindow, value); }
    void setPasting(bool value) { assign(m_isPasting, value); }
    void setTranscriptText(const QString& value) { assign(m_transcriptText, value); }
    void setAudioLevel(float value) { assign(m_audioLevel, value); }
    void setErrorMessage(const std::optional<QString>& value) { assign(m_errorMessage, value); }

    std::function<void(const QString&)> onTranscriptUpdate;

    // The microphone already running since the key went down: the recording takes it over with
    // what it heard, instead of opening the microphone itself.
    void setEarlyCapture(std::unique_ptr<EarlyCapture> capture);

    void requestMicrophonePermission();
    void startRecording();
    // Cancels: capture stops, nothing is delivered.
    void stopRecording();
    // Release: the completion gets the final transcript or nothing, once, on the GUI thread.
    void finishRecording(Completion completion);
    // The last finish found no connection to the speech service (it was never reached, or the
    // connection was down): nothing could be asked for.
    bool serviceUnreachable() const { return m_serviceUnreachable; }

    static QString messageFor(const TranscriberError& error);

    void didReceiveTranscript(const QString& transcript) override;
    void didFailWithError(const TranscriberError& error) override;
    void didUpdateAudioLevel(float level) override;

signals:
    // Any published field changed.
    void changed();
    // The streaming client failed (a server error, the queue overflowed, the microphone went away):
    // the message is set and the client is stopping.
    void transcriberFailed(const TranscriberError& error);

private:
    template <typename T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }
    void gatherContext();
    Permissions::MicrophoneStatus microphoneStatus() const;
    void handlePermissionResult(bool granted);
    bool startClient();

    DictationServices m_services;
    SpeechTranscriber* m_transcriber = nullptr;
    std::unique_ptr<EarlyCapture> m_earlyCapture;
    bool m_serviceUnreachable = false;
    Context m_contextInfo;
    bool m_contextGathered = false;
    bool m_startAttempted = false;
    bool m_isRecording = false;
    bool m_isProcessing = false;
    std::optional<QString> m_errorMessage;
    QString m_transcriptText;
    float m_audioLevel = 0.0f;
    bool m_shouldHideWindow = false;
    bool m_isPasting = false;
    bool m_isInitializing = true;
};
