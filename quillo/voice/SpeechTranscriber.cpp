/*
 * Runs one dictation session at a time: it captures microphone audio, streams it to the speech
 * endpoint over a WebSocket and passes transcripts and errors to the delegate. startTranscription
 * takes over an EarlyCapture's input and audio, or opens its own, and feeds it through a
 * DeepgramTap into processAudioBuffer. That method sends each buffer while connected and queues it
 * otherwise; onConnected sends the configuration, then the queue. finalize ends capture and waits
 * for the final transcript. stopTranscription defers the teardown to a timer, and no new session
 * can start until it fires.
 */
#include "SpeechTranscriber.h"

#include "AudioInput.h"
#include "DeepgramTap.h"
#include "EarlyCapture.h"
#include "Analytics.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "SoundCues.h"
#include "SpeechStreamFormat.h"
#include "VocabularyManager.h"
#include "DictationCounters.h"
#include "SettingsKeys.h"
#include "Logging.h"

#include <QLoggingCategory>
#include <QtEndian>
#include <QWebSocket>
#include <cmath>


namespace {

// Mean absolute amplitude of 16-bit little-endian samples, scaled so full scale is about 1:
// samples 0 and 16384 give (0 + 0.5) / 2, about 0.25. An odd last byte is not counted, and an
// empty buffer gives 0.
float meanLevel(const QByteArray& buffer)
{
    const auto* samples = reinterpret_cast<const qint16*>(buffer.constData());
    const qsizetype frames = buffer.size() / 2;
    if (frames == 0)
        return 0.0f;
    float sum = 0.0f;
    for (qsizetype i = 0; i < frames; ++i)
        sum += std::abs(float(qFromLittleEndian(samples[i]))) / 32767.0f;
    return sum / float(frames);
}

} // namespace

SpeechTranscriber::SpeechTranscriber(const Context& contextInfo, const DictationServices& services, QObject* parent)
    : QObject(parent)
    , m_inputs(services.microphones)
    , m_sounds(services.sounds)
    , m_deviceId(services.deviceId)
    , m_counters(services.counters)
    , m_contextInfo(contextInfo)
    , m_vocabularyManager(new VocabularyManager(this))
{
    // When the cleanup delay ends, the deferred teardown runs and m_isCleaningUp clears. Until
    // then startTranscription refuses with CleanupInProgress and finalize answers with nothing.
    m_cleanupTimer.setSingleShot(true);
    connect(&m_cleanupTimer, &QTimer::timeout, this, [this] {
        performCompleteCleanup();
        m_isCleaningUp = false;
    });
    // The heartbeat keeps ticking after recording ends, but it sends pings only while
    // m_isRecording is set.
    connect(&m_heartbeatTimer, &QTimer::timeout, this, [this] {
        if (!m_isRecording)
            return;
        qCDebug(lcVoice).noquote() << ">>> Sending ping to keep connection alive";
        if (m_socket)
            m_socket->ping();
    });
    m_finalizeTimer.setSingleShot(true);
    connect(&m_finalizeTimer, &QTimer::timeout, this, &SpeechTranscriber::onFinalizeTimeout);
    m_reconnectTimer.setSingleShot(true);
    // A retry that fires after recording ended does nothing, so a late reconnect cannot reopen a
    // finished session.
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_isRecording)
            openSocket();
    });
    m_openTimer.setSingleShot(true);
    connect(&m_openTimer, &QTimer::timeout, this, &SpeechTranscriber::onOpenTimeout);
}

SpeechTranscriber::~SpeechTranscriber()
{
    // A client released in the middle of a session leaves no socket or microphone behind.
    m_delegate = nullptr;
    // A pending finalize completion is dropped rather than answered.
    m_finalizeCompletion = nullptr;
    m_isRecording = false;
    if (m_socket) {
        // Disconnecting first keeps the close from running onDisconnected on an object being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_input)
        m_input->stop();
}

void SpeechTranscriber::setupWebSocket()
{
    qCInfo(lcVoice).noquote() << "Setting up WebSocket...";
    const QUrl url = SpeechStreamFormat::endpointUrl();
    // An invalid endpoint leaves no socket, because the start has just cleared the previous one.
    // openSocket then does nothing, audio only queues, and the queue limit ends the session with
    // TooManyQueued.
    if (!url.isValid())
        return;
    m_request = QNetworkRequest(url);
    // The old socket is cut off from this object before its deferred deletion, so none of its late
    // signals reach the handlers below.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // An oversized message closes the connection (1009) unread; while recording another follows.
    m_socket->setMaxAllowedIncomingFrameSize(SpeechStreamFormat::kMaxServerMessageBytes);
    m_socket->setMaxAllowedIncomingMessageSize(SpeechStreamFormat::kMaxServerMessageBytes);
    connect(m_socket, &QWebSocket::connected, this, &SpeechTranscriber::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &SpeechTranscriber::onDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &SpeechTranscriber::handleTextMessage);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
        [] { qCInfo(lcVoice).noquote() << "📦 Received binary data"; });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this](QAbstractSocket::SocketError) {
        qCWarning(lcVoice).noquote() << "⚠️ WebSocket ERROR:" << (m_socket ? m_socket->errorString() : QString());
    });
}

void SpeechTranscriber::openSocket()
{
    // Opening only from UnconnectedState keeps a reconnect tick from starting a second attempt
    // while one is pending or connected.
    if (!m_socket || m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    m_socket->open(m_request);
    // Each attempt arms the open timeout; onConnected and onDisconnected stop it.
    m_openTimer.start(Timings::current().dictationOpenTimeoutMs);
}

void SpeechTranscriber::onOpenTimeout()
{
    // A late timeout, arriving after the connection came up or after the socket was dropped, is
    // ignored.
    if (!m_socket || m_isConnected)
        return;
    qCWarning(lcVoice).noquote() << "⚠️ WebSocket opening timed out";
    // Dropping the attempt counts as a disconnect: while recording, another follows.
    m_socket->abort();
    setConnected(false);
    if (m_isRecording)
        scheduleReconnect();
}

void SpeechTranscriber::scheduleReconnect()
{
    // A retry that is already pending is not restarted, so repeated failures cannot keep pushing
    // it back; at most one retry is ever pending.
    if (!m_reconnectTimer.isActive())
        m_reconnectTimer.start(Timings::current().dictationReconnectMs);
}

std::optional<TranscriberError> SpeechTranscriber::startTranscription(EarlyCapture* early)
{
    if (m_isCleaningUp) {
        qCWarning(lcVoice).noquote() << "⚠️ Cannot start while cleanup is in progress";
        return TranscriberError::make(TranscriberError::CleanupInProgress, {},
            QStringLiteral("Previous session cleanup in progress"));
    }
    // A start while already recording is a no-op and reports no error.
    if (m_isRecording)
        return std::nullopt;
    qCInfo(lcVoice).noquote() << "Starting transcription...";
    m_cleanupTimer.stop();
    // Whatever the previous session left behind (socket, input, tap, queue) is torn down now
    // rather than when its timer fires.
    performCompleteCleanup();
    m_isRecording = true;
    m_sessionActive = true;
    m_waitingForFinal = false;
    m_finalTranscript.reset();
    m_finalizeCompletion = nullptr;
    m_chunkQueue.clear();
    setConnected(false);

    playSound(QStringLiteral("start_sound"));
    Analytics::shared().capture(QStringLiteral("transcription_started"));
    // The socket is created here but opened only after capture works, so a failed microphone never
    // opens a connection.
    setupWebSocket();

    QString reason;
    EarlyCapture::Handover handover;
    // Without an early capture the handover stays empty, and it also stays empty when the early
    // input had already stopped; the factory then supplies a fresh input.
    if (early)
        handover = early->take();
    m_input = std::move(handover.input);
    if (!m_input && m_inputs && m_inputs->hasInputDevice())
        m_input = m_inputs->create();
    // An input that was handed over is already running and is not started again; a fresh one is
    // started here. The reason stays empty when no input could be created at all, which leads to
    // the default message.
    if (!m_input || (!m_input->isActive() && !m_input->start(&reason))) {
        if (reason.isEmpty())
            reason = QStringLiteral("No microphone was found.");
        qCWarning(lcVoice).noquote() << "Audio capture failed to start:" << reason;
        // Nothing was opened for good: back to idle so the caller may simply try again.
        performCompleteCleanup();
        m_isRecording = false;
        return TranscriberError::make(TranscriberError::NoMicrophone, reason, reason);
    }
    // The rate of the device that is actually capturing goes into the configuration and sets the
    // queue limit.
    m_sampleRate = m_input->sampleRate();
    // This is reset per session, so the first final with words in this session counts as a
    // dictation.
    m_dictationCounted = false;
    // The tap is built on the running input with kBufferFrames, and each buffer it produces goes
    // to processAudioBuffer.
    m_tap = new DeepgramTap([this](const QByteArray& buffer) { processAudioBuffer(buffer); }, kBufferFrames,
        m_input.get(), this);
    // What the microphone heard before this session goes first, then the live samples: nothing
    // can arrive in between, both happen in this turn of the event loop.
    m_tap->start();
    if (!handover.captured.isEmpty())
        m_tap->handleBuffer(handover.captured);
    watchInput();
    qCInfo(lcVoice).noquote() << "Audio engine started and capturing immediately.";

    // Opening comes last: until onConnected, every buffer that reaches processAudioBuffer waits in
    // m_chunkQueue.
    openSocket();
    qCInfo(lcVoice).noquote() << "WebSocket connecting...";
    m_queuedFrames = 0;
    // The heartbeat runs for the session's whole life and stops only in performCompleteCleanup.
    m_heartbeatTimer.start(Timings::current().dictationHeartbeatMs);
    return std::nullopt;
}

void SpeechTranscriber::setConnected(bool connected)
{
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    emit connectedChanged(connected);
}

void SpeechTranscriber::onConnected()
{
    qCInfo(lcVoice).noquote() << "✅ WebSocket CONNECTED";
    m_openTimer.stop();
    // Small frames (a short tail, Finalize) must not wait for the previous frame's ACK.
    if (auto* transport = m_socket->findChild<QAbstractSocket*>())
        transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setConnected(true);
    // The configuration must be the first message of each connection, ahead of any queued audio.
    // It is rebuilt on every reconnect, so the current language setting, context and vocabulary
    // are read each time.
    SpeechStreamFormat::ConfigurationInput input;
    input.sampleRate = m_sampleRate;
    input.defaultLanguage = UserDefaults::standard().stringValue(SettingsKeys::defaultLanguage);
    input.deviceId = m_deviceId;
    input.context = m_contextInfo;
    input.vocabulary = m_vocabularyManager->wordTexts();
    // The vocabulary and the context are the user's own words: log their sizes only.
    qCInfo(lcVoice).noquote() << "Vocabulary string: (" << input.vocabulary.size() << "words)";
    const QByteArray configuration = SpeechStreamFormat::configurationText(input);
    qCInfo(lcVoice).noquote() << "Sending config with context and vocabulary: (" << configuration.size()
                              << "bytes, sample_rate" << m_sampleRate << ")";
    m_socket->sendTextMessage(QString::fromUtf8(configuration));
    flushQueuedChunks();
    Analytics::shared().capture(QStringLiteral("transcription_websocket_connected"));
}

void SpeechTranscriber::onDisconnected()
{
    const int code = m_socket ? int(m_socket->closeCode()) : 0;
    qCInfo(lcVoice).noquote() << "❌ WebSocket DISCONNECTED: reason of"
                              << (m_socket ? m_socket->closeReason().size() : 0) << "characters (code" << code << ")";
    setConnected(false);
    m_openTimer.stop();
    // While recording, the connection is retried without limit. After the release, a wait for the
    // final ends at once with whatever final was already held.
    if (m_isRecording) {
        qCInfo(lcVoice).noquote() << "🔄 Attempting indefinite reconnection...";
        scheduleReconnect();
    } else if (m_waitingForFinal) {
        // Nothing can answer on a closed socket: end the wait now instead of at the time-out.
        qCWarning(lcVoice).noquote() << "⚠️ Socket closed while the final transcript was awaited";
        onFinalizeTimeout();
    }
}

void SpeechTranscriber::processAudioBuffer(const QByteArray& buffer)
{
    // Empty buffers, and buffers that arrive after recording ended, are dropped before any level
    // is reported.
    if (!m_isRecording || buffer.isEmpty())
        return;
    // The level is reported for every buffer, whether it is sent or queued.
    if (m_delegate)
        m_delegate->didUpdateAudioLevel(meanLevel(buffer));
    if (m_isConnected && m_socket) {
        sendAudio(buffer);
        m_queuedFrames = 0;
        return;
    }
    m_chunkQueue.append(buffer);
    // Bytes become frames by dividing by kBytesPerFrame, so the limit is measured in seconds of
    // audio rather than in number of buffers.
    m_queuedFrames += buffer.size() / DeepgramTap::kBytesPerFrame;
    if (m_queuedFrames >= maxQueuedFrames()) {
        qCWarning(lcVoice).noquote() << "❌ Too many queued chunks - possible server issue";
        // Past the limit the session is stopped first and the error reported after, so the
        // delegate sees a session that has already ended.
        stopTranscription();
        report(TranscriberError::make(TranscriberError::TooManyQueued,
            QStringLiteral("Server appears to be down - too many queued chunks")));
    }
}

qint64 SpeechTranscriber::maxQueuedFrames() const
{
    // The limit is kMaxQueuedSeconds times the session's rate, rounded. Before a rate is known,
    // 16000 Hz is assumed, so each queued second then counts 16000 frames.
    return std::llround(kMaxQueuedSeconds * (m_sampleRate > 0 ? m_sampleRate : 16000));
}

void SpeechTranscriber::sendAudio(const QByteArray& block)
{
    m_socket->sendBinaryMessage(block);
    emit audioSent(int(block.size()));
}

void SpeechTranscriber::flushQueuedChunks()
{
    if (!m_isConnected || !m_socket)
        return;
    // Chunks go oldest first, so the server receives the audio in capture order.
    while (!m_chunkQueue.isEmpty())
        sendAudio(m_chunkQueue.takeFirst());
    qCInfo(lcVoice).noquote() << "🚀 Flushed queued chunks to socket";
}

void SpeechTranscriber::stopCapture()
{
    // This is checked before stopping, so captureStopped is emitted only when capture was actually
    // running; a second stopCapture emits nothing.
    const bool wasCapturing = m_input && m_input->isActive();
    // Stopping the input delivers what the device still held; while recording it is sent.
    if (m_input)
        m_input->stop();
    if (m_tap)
        m_tap->removeTap();
    if (wasCapturing)
        emit captureStopped();
}

void SpeechTranscriber::handleTextMessage(const QString& text)
{
    using Kind = SpeechStreamFormat::ServerEvent::Kind;
    const auto event = SpeechStreamFormat::parseServerEvent(text.toUtf8());
    switch (event.kind) {
    case Kind::ContextUpdated:
        // Entities are kept in the context as one string, so ["Qt", "QML"] becomes "Qt, QML"; it
        // replaces any earlier list.
        m_contextInfo.insert(QStringLiteral("extractedEntities"), event.entities.join(QStringLiteral(", ")));
        break;
    case Kind::Interim:
        if (m_delegate)
            m_delegate->didReceiveTranscript(event.transcript);
        break;
    case Kind::SpeechFinal:
    case Kind::FinalizeResult:
        handleFinal(event.transcript, event.kind == Kind::FinalizeResult);
        break;
    case Kind::Error:
        handleServerError(event.errorCode, event.message);
        break;
    // Unknown, ignored and non-JSON frames have no effect beyond the logging done in
    // parseServerEvent.
    case Kind::Unknown:
    case Kind::Ignored:
    case Kind::NotJson:
        break;
    }
}

void SpeechTranscriber::handleFinal(const QString& transcript, bool finalizeResult)
{
    // Each final replaces the one before; finals are not concatenated.
    m_finalTranscript = transcript;
    if (m_delegate)
        m_delegate->didReceiveTranscript(transcript);
    // Word counts are recorded for every final, including finals that arrive before the release.
    m_currentTranscriptWordCount = SpeechStreamFormat::wordCount(transcript);
    recordWords(m_currentTranscriptWordCount);
    Analytics::shared().capture(QStringLiteral("transcription_completed"),
        {{QStringLiteral("transcript_length"), int(transcript.size())},
            {QStringLiteral("word_count"), m_currentTranscriptWordCount}});
    // Before finalize asks for it, a final only updates the held transcript, and the session goes
    // on.
    if (!m_waitingForFinal)
        return;
    m_waitingForFinal = false;
    m_finalizeTimer.stop();
    m_isRecording = false;
    completeFinalize(m_finalTranscript);
    // Only a FinalizeResult closes the socket, after a short delay. A SpeechFinal that ends the
    // wait leaves the socket open until the next cleanup.
    if (finalizeResult) {
        QTimer::singleShot(Timings::current().dictationSocketCloseMs, this, [this] {
            if (!m_socket)
                return;
            m_socket->disconnect(this);
            m_socket->close(QWebSocketProtocol::CloseCodeNormal);
            m_socket->deleteLater();
            m_socket = nullptr;
            setConnected(false);
        });
    }
}

void SpeechTranscriber::completeFinalize(const std::optional<QString>& transcript)
{
    // The completion is taken out before it runs, so it is answered at most once, even if it calls
    // back into this object.
    if (auto completion = std::exchange(m_finalizeCompletion, nullptr))
        completion(transcript);
}

void SpeechTranscriber::recordWords(int words)
{
    // Every final adds its words; the dictation itself (and the week rule) counts once, with its
    // first final that has words. Queued: a paste the final may complete goes first.
    if (words <= 0 || !m_counters)
        return;
    // Example: finals of 3, 0 and 5 words call recordTranscription(3), then nothing, then
    // recordWords(5).
    const bool firstOfDictation = !std::exchange(m_dictationCounted, true);
    QMetaObject::invokeMethod(
        this,
        [counters = m_counters, words, firstOfDictation] {
        if (firstOfDictation)
            counters->recordTranscription(words);
        else
            counters->recordWords(words);
        },
        Qt::QueuedConnection);
}

void SpeechTranscriber::handleServerError(const QString&, const QString& message)
{
    // The server's message is the clearest thing to show; the session goes on until the owner ends it.
    report(TranscriberError::make(TranscriberError::ServerError, message, message));
}

void SpeechTranscriber::report(const TranscriberError& error)
{
    if (m_delegate)
        m_delegate->didFailWithError(error);
}

void SpeechTranscriber::finalize(FinalizeCompletion completion)
{
    qCInfo(lcVoice).noquote() << "🎬 Starting finalization process";
    if (m_isCleaningUp) {
        // The session was already stopped (an error, a lost microphone): there is nothing to finalize.
        if (completion)
            completion(std::nullopt);
        return;
    }
    // Finalizing needs a live connection. Without one, the session is stopped and the completion
    // gets no transcript.
    if (m_socket && m_isConnected) {
        // Capture ends here: what the device still holds goes out, then the short tail as it is.
        stopCapture();
        if (m_tap) {
            const QByteArray tail = m_tap->takeTail();
            // The tail is sent only while the session still counts as recording, and its level is
            // reported like that of any other buffer.
            if (!tail.isEmpty() && m_isRecording) {
                if (m_delegate)
                    m_delegate->didUpdateAudioLevel(meanLevel(tail));
                sendAudio(tail);
            }
        }
        m_isRecording = false;
        // A final that was already received answers at once, with no Finalize frame. The held copy
        // survives stopTranscription, and the completion is set and consumed immediately.
        if (m_finalTranscript) {
            qCInfo(lcVoice).noquote() << "📝 Using existing final transcript: (" << m_finalTranscript->size()
                                      << "characters)";
            const std::optional<QString> held = m_finalTranscript;
            stopTranscription();
            m_finalizeCompletion = std::move(completion);
            completeFinalize(held);
            return;
        }
        // Otherwise the Finalize frame asks the server for the last transcript. handleFinal or
        // onFinalizeTimeout answers the completion, whichever comes first.
        m_waitingForFinal = true;
        m_finalizeCompletion = std::move(completion);
        m_socket->sendTextMessage(QString::fromLatin1(SpeechStreamFormat::kFinalizeFrame));
        m_finalizeTimer.start(Timings::current().dictationFinalizeWaitMs);
        return;
    }
    qCWarning(lcVoice).noquote() << "⚠️ Socket not connected during finalization";
    stopTranscription();
    if (completion)
        completion(std::nullopt);
}

void SpeechTranscriber::onFinalizeTimeout()
{
    // A timeout does nothing if the final already arrived, or if stopTranscription already ended
    // the wait.
    if (!m_waitingForFinal)
        return;
    qCWarning(lcVoice).noquote() << "⏰ Finalization timeout - cleaning up";
    m_waitingForFinal = false;
    m_finalizeTimer.stop();
    const std::optional<QString> transcript = m_finalTranscript;
    // The completion is taken before stopTranscription runs, so it is answered here with the last
    // final received, or nothing, rather than there with nothing.
    auto completion = std::exchange(m_finalizeCompletion, nullptr);
    stopTranscription();
    if (completion)
        completion(transcript);
}

void SpeechTranscriber::watchInput()
{
    // Queued: the input is replaced, never inside its own signal; a word from an input that was
    // replaced meanwhile is ignored.
    const QPointer<AudioInput> input = m_input.get();
    connect(
        input, &AudioInput::deviceLost, this,
        [this, input](const QString& reason) {
        if (input && input == m_input.get())
            rewire(reason);
        },
        Qt::QueuedConnection);
    connect(
        input, &AudioInput::preferredDeviceChanged, this,
        [this, input] {
        if (input && input == m_input.get())
            rewire(QStringLiteral("another microphone is the default one"));
        },
        Qt::QueuedConnection);
}

void SpeechTranscriber::rewire(const QString& why)
{
    qCInfo(lcVoice).noquote() << ">>> Audio engine configuration changed:" << why;
    // A device change after recording ended, or before a tap exists, changes nothing.
    if (!m_isRecording || !m_tap) {
        qCInfo(lcVoice).noquote() << "Skipping rewire because not recording";
        return;
    }
    // What the old input still holds goes out first; then it is released. The session, its
    // socket and what was transcribed so far stay.
    std::unique_ptr<AudioInput> old = std::move(m_input);
    // Disconnecting the old input also removes its watchInput connections, so it cannot trigger
    // another rewire.
    old->disconnect(this);
    old->stop();
    m_tap->removeTap();
    QString reason;
    std::unique_ptr<AudioInput> next = m_inputs && m_inputs->hasInputDevice() ? m_inputs->create() : nullptr;
    if (next) {
        // The server was told this rate when the socket opened; the new device is asked for it too.
        next->requestSampleRate(m_sampleRate);
        if (!next->start(&reason))
            next.reset();
    } else {
        reason = QStringLiteral("No microphone was found.");
    }
    if (!next) {
        // Nothing to record from: the session stays without audio, and its release finalizes
        // what was already sent.
        qCWarning(lcVoice).noquote() << "Audio engine start failed with error:" << reason;
        // The stopped old input stays as m_input, so the session keeps an input object;
        // captureStopped tells the owner that the audio has ended.
        m_input = std::move(old);
        emit captureStopped();
        return;
    }
    m_input = std::move(next);
    // The same tap moves to the new input and keeps its buffer callback, and the new input is
    // watched like the first one.
    m_tap->setInput(m_input.get());
    m_tap->start();
    watchInput();
}

void SpeechTranscriber::stopTranscription()
{
    // Idempotent: a second call during the cleanup delay, or a call when no session was started,
    // does nothing.
    if (m_isCleaningUp || !m_sessionActive)
        return;
    qCInfo(lcVoice).noquote() << "🛑 Stopping transcription...";
    m_isCleaningUp = true;
    m_cleanupTimer.stop();
    Analytics::shared().capture(QStringLiteral("transcription_stopped"));
    m_isRecording = false;
    stopCapture();
    // The full teardown waits for dictationCleanupMs. Meanwhile capture has stopped and no audio
    // is sent, but the socket stays open.
    m_cleanupTimer.start(Timings::current().dictationCleanupMs);
    // A finalize still waiting (an error ended the session after the release) is answered now:
    // nothing more comes on this session, and its owner keeps the dictation until it hears back.
    if (m_waitingForFinal) {
        m_waitingForFinal = false;
        m_finalizeTimer.stop();
        if (auto completion = std::exchange(m_finalizeCompletion, nullptr))
            completion(std::nullopt);
    }
}

void SpeechTranscriber::performCompleteCleanup()
{
    qCInfo(lcVoice).noquote() << "🧹 Performing complete cleanup...";
    stopCapture();
    if (m_tap) {
        m_tap->deleteLater();
        m_tap = nullptr;
    }
    m_input.reset();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    setConnected(false);
    // The session flags, the held final, the queue and all five timers are reset here.
    // m_isRecording and m_isCleaningUp are left to the callers: startTranscription and the cleanup
    // timer set them.
    m_waitingForFinal = false;
    m_finalTranscript.reset();
    m_finalizeCompletion = nullptr;
    m_queuedFrames = 0;
    m_chunkQueue.clear();
    m_cleanupTimer.stop();
    m_heartbeatTimer.stop();
    m_finalizeTimer.stop();
    m_reconnectTimer.stop();
    m_openTimer.stop();
    m_sessionActive = false;
    qCInfo(lcVoice).noquote() << "✅ Transcription cleanup complete";
}

// Without a sound output, the cue is only logged as not played.
void SpeechTranscriber::playSound(const QString& name) { SoundCues::play(m_sounds, name); }
