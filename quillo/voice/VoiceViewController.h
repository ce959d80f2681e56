#pragma once

#include "DeepgramTranscriber.h"
#include "DictationServices.h"

#include <QObject>
#include <QPointer>
#include <optional>

class ClipboardService;

// The record of the onboarding's practice dictations: the practice panel marks it completed after
// each dictation that produced a text. It keeps a speech client of its own that nothing starts: it
// is only ever finalized (when the record stops or goes away) and replaced by a fresh one.
class VoiceViewController : public QObject, public DeepgramTranscriberDelegate {
    Q_OBJECT
public:
    // `clipboard` may be null: a finalized text then only lands in testInput.
    explicit VoiceViewController(const DictationServices& services, ClipboardService* clipboard = nullptr,
        QObject* parent = nullptr);
    ~VoiceViewController() override;

    bool isRecording() const { return m_isRecording; }
    bool showRecordingStatus() const { return m_showRecordingStatus; }
    bool isLoading() const { return m_isLoading; }
    QString testInput() const { return m_testInput; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    float audioLevel() const { return m_audioLevel; }
    bool isCleaningUp() const { return m_isCleaningUp; }
    bool showCompletion() const { return m_showCompletion; }
    bool hasCompletedTranscription() const { return m_hasCompletedTranscription; }
    void setHasCompletedTranscription(bool value);
    DeepgramTranscriber* transcriber() const { return m_transcriber; }

    // Finalizes the client once (a second call before that ends does nothing), then resets.
    void stopRecording();
    void resetAfterTranscription();

    void didReceiveTranscript(const QString& transcript) override;
    void didFailWithError(const TranscriberError& error) override;
    void didUpdateAudioLevel(float level) override;

signals:
    void changed();

private:
    void makeTranscriber();
    template <typename T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    DictationServices m_services;
    QPointer<ClipboardService> m_clipboard;
    bool m_isRecording = false;
    bool m_showRecordingStatus = false;
    bool m_isLoading = false;
    QString m_testInput;
    std::optional<QString> m_errorMessage;
    float m_audioLevel = 0.0f;
    bool m_isCleaningUp = false;
    bool m_showCompletion = false;
    bool m_hasCompletedTranscription = false;
    DeepgramTranscriber* m_transcriber = nullptr;
    bool m_hasReceivedTranscript = false;
    bool m_hasReceivedFinalEvent = false;
};
