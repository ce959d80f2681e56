/*
 * Tracks one practice transcription and keeps a single transcriber, made at construction and
 * remade after each finalize. The transcriber's delegate callbacks (transcripts, errors, audio
 * levels) each re-post their work with a zero-delay timer, so the state changes on this object's
 * thread. Every state change goes through assign, which emits changed only when a value differs.
 * stopRecording marks the cleanup and finalizes the transcriber. It copies any returned text into
 * testInput and the clipboard, and resetAfterTranscription then clears the flags, shows the
 * completion for 1500 ms and replaces the transcriber.
 */
#include "VoiceViewController.h"

#include "ClipboardService.h"
#include "Logging.h"

#include <QLoggingCategory>
#include <QTimer>

namespace {
constexpr int kCompletionShownMs = 1500;
}

VoiceViewController::VoiceViewController(const DictationServices& services, ClipboardService* clipboard,
    QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_clipboard(clipboard)
{
    makeTranscriber();
}

VoiceViewController::~VoiceViewController()
{
    // Only a client that was started has anything to finalize.
    if (m_transcriber && m_transcriber->isRecording())
        stopRecording();
    // Clearing the delegate stops the transcriber from calling back into an object being
    // destroyed.
    if (m_transcriber)
        m_transcriber->setDelegate(nullptr);
}

void VoiceViewController::makeTranscriber()
{
    if (m_transcriber) {
        // The old transcriber is detached before deleteLater, so a callback it makes before it is
        // deleted does not reach this controller.
        m_transcriber->setDelegate(nullptr);
        m_transcriber->deleteLater();
    }
    m_transcriber = new DeepgramTranscriber({}, m_services, this);
    m_transcriber->setDelegate(this);
}

void VoiceViewController::setHasCompletedTranscription(bool value) { assign(m_hasCompletedTranscription, value); }

void VoiceViewController::stopRecording()
{
    // m_isCleaningUp is cleared only in resetAfterTranscription, so a second stop, such as one
    // from didFailWithError, does nothing until the first has finished.
    if (m_isCleaningUp)
        return;
    assign(m_isCleaningUp, true);
    assign(m_isRecording, false);
    assign(m_showRecordingStatus, false);
    if (!m_transcriber)
        return;
    // The QPointer turns null if the controller is destroyed before finalize answers; the posted
    // lambda then returns early.
    QPointer<VoiceViewController> self(this);
    m_transcriber->finalize([self](const std::optional<QString>& text) {
        QTimer::singleShot(0, self, [self, text] {
            if (!self)
                return;
            if (text) {
                self->assign(self->m_testInput, *text);
                if (self->m_clipboard && !text->isEmpty())
                    self->m_clipboard->setText(*text);
            }
            if (self->m_transcriber)
                self->m_transcriber->stopTranscription();
            self->resetAfterTranscription();
        });
    });
}

void VoiceViewController::resetAfterTranscription()
{
    // The completion is recorded only when testInput holds text; an empty result still shows the
    // completion briefly.
    if (!m_testInput.isEmpty())
        assign(m_hasCompletedTranscription, true);
    assign(m_showCompletion, true);
    QTimer::singleShot(kCompletionShownMs, this, [this] { assign(m_showCompletion, false); });
    assign(m_isCleaningUp, false);
    assign(m_isLoading, false);
    m_hasReceivedTranscript = false;
    m_hasReceivedFinalEvent = false;
    assign(m_errorMessage, std::optional<QString>());
    makeTranscriber();
}

void VoiceViewController::didReceiveTranscript(const QString& transcript)
{
    QTimer::singleShot(0, this, [this, transcript] {
        m_hasReceivedTranscript = true;
        if (m_isRecording)
            assign(m_testInput, transcript);
        assign(m_showRecordingStatus, true);
        // Any transcript containing the word "final" sets this flag.
        if (transcript.contains(QStringLiteral("final")))
            m_hasReceivedFinalEvent = true;
    });
}

void VoiceViewController::didFailWithError(const TranscriberError& error)
{
    QTimer::singleShot(0, this, [this, error] {
        qCWarning(lcVoice) << "Practice transcription error, code" << error.code;
        assign(m_errorMessage, std::optional<QString>(error.localizedDescription));
        stopRecording();
    });
}

void VoiceViewController::didUpdateAudioLevel(float level)
{
    QTimer::singleShot(0, this, [this, level] {
        assign(m_audioLevel, level);
        if (m_isRecording)
            assign(m_showRecordingStatus, true);
    });
}
