/*
 * Holds the state of one dictation and moves it through start, finish, cancel and failure. The
 * context is gathered once, on the next event-loop turn or earlier when the streaming client is
 * first needed, and the client is made lazily with this object as its delegate. Every published
 * field goes through assign, which emits changed only on a real change. Starting first checks the
 * microphone status; finishing and cancelling both set processing before clearing recording.
 * Delegate callbacks are reposted with a zero-delay single shot, so state only changes inside this
 * object's event loop.
 */
#include "TranscriptionViewModel.h"

#include "SpeechTranscriber.h"
#include "DictationContext.h"
#include "EarlyCapture.h"
#include "Timings.h"
#include "Permissions.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>


namespace {

// Context values name windows the user has open: log the keys only.
QStringList keysOf(const TranscriptionViewModel::Context& context) { return context.keys(); }

} // namespace

TranscriptionViewModel::TranscriptionViewModel(const DictationServices& services, const Context& contextInfo,
    QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_contextInfo(contextInfo)
{
    qCInfo(lcVoice).noquote() << "TranscriptionViewModel init with context:" << keysOf(contextInfo);
    // Gathered on the next turn so that creating the panel stays quick; a start that comes first
    // gathers it at once, so the client always travels with the context.
    QTimer::singleShot(0, this, &TranscriptionViewModel::gatherContext);
    if (contextInfo.isEmpty())
        qCInfo(lcVoice).noquote() << "⚠️ Warning: TranscriptionViewModel initialized with empty context";
}

TranscriptionViewModel::~TranscriptionViewModel()
{
    // The client is told to stop calling back before this object is torn down.
    if (m_transcriber)
        m_transcriber->setDelegate(nullptr);
}

void TranscriptionViewModel::setEarlyCapture(std::unique_ptr<EarlyCapture> capture)
{
    // Any capture set before is destroyed; the next startClient consumes this one.
    m_earlyCapture = std::move(capture);
}

void TranscriptionViewModel::gatherContext()
{
    // The flag makes gathering one-shot, so the deferred call from the constructor does nothing
    // after transcriber() has already gathered.
    if (m_contextGathered)
        return;
    m_contextGathered = true;
    // The flag is already set here, so without a context source the context passed to the
    // constructor stays for good.
    if (!m_services.context)
        return;
    const DictationContext gathered = m_services.context->read();
    // The whole hash is replaced, so keys given to the constructor outside these four are dropped.
    // A window list of "Mail" and "Notes" becomes "Mail, Notes".
    assign(m_contextInfo,
        Context{{QStringLiteral("appName"), gathered.appName}, {QStringLiteral("windowName"), gathered.windowName},
            {QStringLiteral("inputSource"), gathered.inputSource},
            {QStringLiteral("allWindowNames"), gathered.allWindowNames.join(QStringLiteral(", "))}});
}

SpeechTranscriber* TranscriptionViewModel::transcriber()
{
    if (!m_transcriber) {
        // Gathering comes first so the client is created with the gathered context and not the
        // constructor's.
        gatherContext();
        qCInfo(lcVoice).noquote() << "Creating transcriber with context:" << keysOf(m_contextInfo);
        m_transcriber = new SpeechTranscriber(m_contextInfo, m_services, this);
        m_transcriber->setDelegate(this);
    }
    return m_transcriber;
}

bool TranscriptionViewModel::startClient()
{
    m_startAttempted = true;
    // Moved into a local, so the early capture is released when this call returns, whether the
    // start works or not; a later start opens the microphone itself.
    const std::unique_ptr<EarlyCapture> early = std::move(m_earlyCapture);
    if (const auto error = transcriber()->startTranscription(early.get())) {
        // For example "Failed to start recording: " followed by the client's description;
        // recording stays off.
        setErrorMessage(QStringLiteral("Failed to start recording: ") + error->localizedDescription);
        return false;
    }
    setRecording(true);
    setErrorMessage(std::nullopt);
    return true;
}

void TranscriptionViewModel::startRecording()
{
    if (m_isRecording)
        return;
    qCInfo(lcVoice).noquote() << "Starting transcription with context:" << keysOf(m_contextInfo);
    // Any other status goes through requestMicrophonePermission, whose result arrives on a later
    // turn. isInitializing is cleared here either way, and cleared again, without effect, by that
    // deferred result.
    if (microphoneStatus() == Permissions::MicrophoneStatus::Authorized) {
        if (!startClient()) {
            assign(m_isInitializing, false);
            return;
        }
    } else {
        requestMicrophonePermission();
    }
    assign(m_isInitializing, false);
}

Permissions::MicrophoneStatus TranscriptionViewModel::microphoneStatus() const
{
    // With no permission service the microphone counts as authorized.
    return m_services.permissions ? m_services.permissions->microphoneStatus()
                                  : Permissions::MicrophoneStatus::Authorized;
}

void TranscriptionViewModel::requestMicrophonePermission()
{
    switch (microphoneStatus()) {
    case Permissions::MicrophoneStatus::Restricted:
    case Permissions::MicrophoneStatus::Denied:
        handlePermissionResult(false);
        break;
    // NotDetermined falls through to the granted case.
    case Permissions::MicrophoneStatus::NotDetermined:
        // This desktop has no permission prompt for the microphone: nobody is asked.
    case Permissions::MicrophoneStatus::Authorized:
        handlePermissionResult(true);
        break;
    }
}

void TranscriptionViewModel::handlePermissionResult(bool granted)
{
    // Deferred so the result lands after startRecording has returned.
    QTimer::singleShot(0, this, [this, granted] {
        if (granted) {
            // Only when nothing tried to start yet: a dictation is started (or refused) once.
            if (!m_startAttempted) {
                setErrorMessage(std::nullopt);
                startClient();
            }
        } else {
            setErrorMessage(QStringLiteral(
                "Microphone access denied. Please allow Quillo to use the microphone in your sound settings."));
        }
        assign(m_isInitializing, false);
    });
}

void TranscriptionViewModel::finishRecording(Completion completion)
{
    // Processing is raised before recording is cleared, so observers never see a moment with
    // neither flag set.
    setProcessing(true);
    setRecording(false);
    setAudioLevel(0.0f);
    QPointer<TranscriptionViewModel> self(this);
    // Without a connection the finalize cannot ask the service anything.
    const bool connected = transcriber()->isConnected();
    // The result is posted to the application object's thread. The completion runs even if this
    // model was deleted meanwhile; the QPointer only guards the model's own state and sound.
    transcriber()->finalize([self, completion, connected](const std::optional<QString>& transcript) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, completion, transcript, connected] {
            if (self) {
                // True only when there was no connection and no transcript; a connected finalize
                // that returned nothing leaves it false.
                self->m_serviceUnreachable = !connected && !transcript;
                self->setProcessing(false);
            }
            if (completion)
                completion(transcript);
            if (self && self->m_transcriber) {
                // A non-empty transcript plays "end_sound"; an empty string or no transcript plays
                // "error".
                self->m_transcriber->playSound(
                    transcript && !transcript->isEmpty() ? QStringLiteral("end_sound") : QStringLiteral("error"));
            }
            },
            Qt::QueuedConnection);
    });
}

void TranscriptionViewModel::stopRecording()
{
    // Unlike finishRecording, this does nothing unless recording and hands no result to anyone.
    if (!m_isRecording)
        return;
    setProcessing(true);
    setRecording(false);
    setAudioLevel(0.0f);
    transcriber()->stopTranscription();
}

QString TranscriptionViewModel::messageFor(const TranscriberError& error)
{
    // Errors that are not transcriber errors show their own description; TooManyQueued gets fixed
    // text; any other code is prefixed with "Transcription error: ".
    if (!error.isTranscriberError())
        return error.localizedDescription;
    switch (error.code) {
    case TranscriberError::TooManyQueued:
        return QStringLiteral("Server connection unstable. Please try again.");
    default:
        return QStringLiteral("Transcription error: ") + error.localizedDescription;
    }
}

void TranscriptionViewModel::didReceiveTranscript(const QString& transcript)
{
    QTimer::singleShot(0, this, [this, transcript] {
        setTranscriptText(transcript);
        if (onTranscriptUpdate)
            onTranscriptUpdate(transcript);
    });
}

void TranscriptionViewModel::didUpdateAudioLevel(float level)
{
    QTimer::singleShot(0, this, [this, level] { setAudioLevel(level); });
}

void TranscriptionViewModel::didFailWithError(const TranscriberError& error)
{
    QTimer::singleShot(0, this, [this, error] {
        const QString message = messageFor(error);
        setErrorMessage(message);
        setRecording(false);
        // Other errors only set the message and stop the recording flag; everything below is for
        // transcriber errors.
        if (!error.isTranscriberError())
            return;
        // The message carries the server's own text: logged by code and length.
        qCWarning(lcVoice).noquote() << "🚫 Server error detected - code" << error.code << "," << message.size()
                                     << "characters";
        // Raising this makes the display run its close sequence.
        setShouldHideWindow(true);
        setTranscriptText(QString());
        setAudioLevel(0.0f);
        emit transcriberFailed(error);
        if (m_transcriber)
            m_transcriber->stopTranscription();
    });
}
