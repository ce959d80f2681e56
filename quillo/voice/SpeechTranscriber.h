#pragma once

#include "DictationServices.h"
#include "TranscriberError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class AudioInput;
class AudioInputFactory;
class DictationCounters;
class DeepgramTap;
class EarlyCapture;
class QWebSocket;
class SoundOutput;
class VocabularyManager;

// One dictation against the speech endpoint: captures the microphone, streams every 2048-frame
// buffer over a WebSocket, queues audio while the socket is down and reconnects while recording,
// pings, turns server events into transcripts for its delegate and ends with a finalize that waits
// a bounded time for the final transcript. Everything runs on the GUI thread.
class SpeechTranscriber : public QObject {
    Q_OBJECT
public:
    using FinalizeCompletion = std::function<void(const std::optional<QString>& transcript)>;
    using Context = QHash<QString, QString>;

    static constexpr int kBufferFrames = 2048;
    // Audio held while the socket is down, in seconds: what 40 buffers hold at 16 kHz.
    static constexpr double kMaxQueuedSeconds = 5.12;

    // Takes the microphones, the sound output for its cues and the device id from `services`.
    SpeechTranscriber(const Context& contextInfo, const DictationServices& services, QObject* parent = nullptr);
    ~SpeechTranscriber() override;

    void setDelegate(SpeechTranscriberDelegate* delegate) { m_delegate = delegate; }
    SpeechTranscriberDelegate* delegate() const { return m_delegate; }

    // Starts a session. An error when the previous session is still being cleaned up (-7) or the
    // microphone cannot be opened; the client is then idle again. With `early`, the session takes
    // over its running microphone and sends what it captured first.
    std::optional<TranscriberError> startTranscription(EarlyCapture* early = nullptr);
    // Ends the session: capture stops at once, the rest is cleaned up a moment later. A finalize
    // still waiting for its transcript gets nothing.
    void stopTranscription();
    // Ends capture and delivers the final transcript, or nothing, to the completion exactly once
    // (unless the client is destroyed first).
    void finalize(FinalizeCompletion completion);
    // Back to the created state, ready for another start.
    void performCompleteCleanup();
    void playSound(const QString& name);

    const Context& contextInfo() const { return m_contextInfo; }
    bool isRecording() const { return m_isRecording; }
    bool isConnected() const { return m_isConnected; }
    bool isCleaningUp() const { return m_isCleaningUp; }
    bool isWaitingForFinal() const { return m_waitingForFinal; }
    int currentTranscriptWordCount() const { return m_currentTranscriptWordCount; }
    int sampleRate() const { return m_sampleRate; }
    // The connection of the current session (benchmarks watch its writes).
    QWebSocket* socket() const { return m_socket; }
    AudioInput* audioInput() const { return m_input.get(); }

signals:
    void connectedChanged(bool connected);
    // One binary frame handed to the socket (bytes of audio).
    void audioSent(int bytes);
    // The capture of this session has ended and the microphone is released.
    void captureStopped();

private:
    void setupWebSocket();
    void openSocket();
    void processAudioBuffer(const QByteArray& buffer);
    void sendAudio(const QByteArray& block);
    void flushQueuedChunks();
    void stopCapture();
    void setConnected(bool connected);
    void onConnected();
    void onDisconnected();
    void handleTextMessage(const QString& text);
    void handleServerError(const QString& code, const QString& message);
    void handleFinal(const QString& transcript, bool finalizeResult);
    void completeFinalize(const std::optional<QString>& transcript);
    void onFinalizeTimeout();
    void scheduleReconnect();
    void onOpenTimeout();
    void watchInput();
    void rewire(const QString& why);
    void recordWords(int words);
    void report(const TranscriberError& error);
    qint64 maxQueuedFrames() const;

    QList<QByteArray> m_chunkQueue;
    qint64 m_queuedFrames = 0; // frames queued since the last direct send
    AudioInputFactory* m_inputs = nullptr;
    SoundOutput* m_sounds = nullptr;
    std::optional<QString> m_deviceId;
    std::unique_ptr<AudioInput> m_input;
    DeepgramTap* m_tap = nullptr;
    QWebSocket* m_socket = nullptr;
    QNetworkRequest m_request;
    bool m_isRecording = false;
    bool m_waitingForFinal = false;
    bool m_isConnected = false;
    bool m_isCleaningUp = false;
    bool m_sessionActive = false;
    std::optional<QString> m_finalTranscript;
    FinalizeCompletion m_finalizeCompletion;
    SpeechTranscriberDelegate* m_delegate = nullptr;
    int m_currentTranscriptWordCount = 0;
    int m_sampleRate = 0;
    DictationCounters* m_counters = nullptr;
    Context m_contextInfo;
    VocabularyManager* m_vocabularyManager = nullptr;
    QTimer m_cleanupTimer;
    QTimer m_heartbeatTimer;
    QTimer m_finalizeTimer;
    QTimer m_reconnectTimer;
    QTimer m_openTimer;              // the socket's own opening has no deadline
    bool m_dictationCounted = false; // the statistics counted this session's dictation
};
