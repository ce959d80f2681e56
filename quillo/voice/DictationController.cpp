#include "DictationController.h"

#include "CaretPaster.h"
#include "ClipboardNotices.h"
#include "Clock.h"
#include "DictationShell.h"
#include "EarlyCapture.h"
#include "Permissions.h"
#include "SoundCues.h"
#include "Timings.h"
#include "WindowSystem.h"
#include "UserDefaults.h"
#include "VoiceKeyChoice.h"
#include "SettingsKeys.h"
#include "Logging.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QThread>
#include <QTimer>


namespace {
constexpr int kBottomMarginPx = 16; // the panel floats this far above the bottom of the work area
constexpr char kAwaitingAnswer[] = "quilloAwaitingAnswer";
} // namespace

QString DictationController::noTranscriptMessage()
{
    return QStringLiteral("No transcript came back. Please try again.");
}
QString DictationController::unreachableMessage()
{
    return QStringLiteral("Quillo could not reach its server. Nothing was pasted.");
}
QString DictationController::emptyTranscriptMessage() { return QStringLiteral("No speech was recognised."); }
QString DictationController::timeoutMessage() const
{
    return m_paster.leavesOnClipboard()
        ? QStringLiteral("The transcript is late. If it comes, it goes to the clipboard.")
        : QStringLiteral("The transcript is late.");
}
QString DictationController::lateWhy() { return ClipboardNotices::dictationLateWhy(); }
QString DictationController::lateMessage()
{
    TextNotice notice;
    notice.work = TextNotice::Work::LateDictation;
    return ClipboardNotices::said(notice).words;
}
QString DictationController::notPastedWhy(Paster::Outcome outcome, const QString& ownWindow)
{
    return ClipboardNotices::dictationNotPastedWhy(outcome, ownWindow);
}
QString DictationController::notPastedMessage(Paster::Outcome outcome, const QString& ownWindow)
{
    TextNotice notice;
    notice.work = TextNotice::Work::Dictation;
    notice.outcome = outcome;
    notice.ownWindow = ownWindow;
    return ClipboardNotices::said(notice).words;
}
QString DictationController::supersededMessage()
{
    return QStringLiteral("The previous dictation was stopped and will not be pasted.");
}

DictationController::DictationController(DictationShell& shell, CaretPaster& paster, const DictationServices& services,
    QObject* parent)
    : QObject(parent)
    , m_shell(shell)
    , m_paster(paster)
    , m_services(services)
    , m_timeout(new QTimer(this))
    , m_holdAlone(new QTimer(this))
    , m_deferredRelease(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    m_holdAlone->setSingleShot(true);
    m_deferredRelease->setSingleShot(true);
    connect(m_holdAlone, &QTimer::timeout, this, [this] {
        m_holdPending = false;
        qCInfo(lcPushToTalk) << "Hold key held alone: dictation starts with" << (m_early ? m_early->bytesCaptured() : 0)
                             << "bytes captured since the press";
        startDictation(std::move(m_early), m_holdSince);
    });
}

void DictationController::preloadSoundCues() { SoundCues::preload(m_services.sounds); }

DictationController::~DictationController()
{
    m_early.reset();
    if (m_viewModel)
        m_viewModel->stopRecording();
    delete m_panel.data();
}

QDateTime DictationController::now() const
{
    if (m_services.clock)
        return m_services.clock->now();
    return QDateTime::currentDateTimeUtc();
}

bool DictationController::voiceKeyEnabled() const
{
    UserDefaults& defaults = UserDefaults::standard();
    const bool fnEnabled = VoiceKeyChoice::holdKeyEnabled(defaults);
    const bool holdEnabled = defaults.boolValue(SettingsKeys::isHoldToTranscribeEnabled, false);
    qCInfo(lcPushToTalk).noquote() << "isFnKeyEnabled:" << (fnEnabled ? "true" : "false")
                                   << ", isHoldToTranscribeEnabled:" << (holdEnabled ? "true" : "false");
    return fnEnabled || holdEnabled;
}

void DictationController::handleVoiceKey(bool pressed, quint64 since)
{
    if (pressed) {
        if (voiceKeyEnabled())
            armHoldKey(since);
        return;
    }
    // A release always counts, even when the setting went off meanwhile: a dictation never
    // outlives its key.
    if (m_holdPending) {
        dropHold("released before it was held alone");
        return;
    }
    release(Timings::current().dictationPasteTimeoutMs);
}

void DictationController::armHoldKey(quint64 since)
{
    dropHold("pressed again");
    m_holdPending = true;
    m_holdSince = since;
    const bool allowed = !m_services.permissions
        || m_services.permissions->microphoneStatus() == Permissions::MicrophoneStatus::Authorized;
    if (allowed) {
        m_early = std::make_unique<EarlyCapture>(m_services.microphones);
        // Without a microphone now, the dictation tries again and says why it could not.
        if (!m_early->start())
            m_early.reset();
    }
    m_holdAlone->start(Timings::current().dictationHoldAloneMs);
}

void DictationController::dropHold(const char* why)
{
    if (!m_holdPending)
        return;
    qCInfo(lcPushToTalk).noquote() << "Hold key press dropped," << why;
    m_holdPending = false;
    m_holdAlone->stop();
    m_early.reset();
}

void DictationController::holdToTranscribeKeyDown(quint64 since)
{
    UserDefaults::standard().setBool(SettingsKeys::isHoldToTranscribeEnabled, true);
    qCInfo(lcPushToTalk).noquote() << "Hold-to-transcribe key down";
    voiceKeyEnabled(); // logs the settings, as every voice key does
    startDictation({}, since);
}

void DictationController::holdToTranscribeKeyUp()
{
    qCInfo(lcPushToTalk).noquote() << "Hold-to-transcribe key up";
    if (m_viewModel && m_viewModel->isRecording()) {
        release(Timings::current().holdToTranscribeTimeoutMs);
    } else if (!m_viewModel
        || (!m_viewModel->isProcessing() && !m_viewModel->isPasting() && !m_viewModel->shouldHideWindow()
            && !m_viewModel->errorMessage())) {
        // Nothing is finishing and nothing is being shown: the panel has no reason to stay.
        closeTranscriptionPanel();
    }
}

void DictationController::beginDictation() { startDictation(); }

void DictationController::releaseDictation() { release(Timings::current().dictationPasteTimeoutMs); }

int DictationController::debounceLeftMs() const
{
    if (!m_lastHoldReleaseTime.isValid())
        return 0;
    const qint64 since = m_lastHoldReleaseTime.msecsTo(now());
    const int debounce = Timings::current().dictationReleaseDebounceMs;
    return since <= debounce ? int(debounce - qMax<qint64>(since, 0)) + 1 : 0;
}

void DictationController::release(int timeoutMs)
{
    if (!m_viewModel || !m_viewModel->isRecording())
        return;
    const int waitMs = debounceLeftMs();
    if (waitMs == 0) {
        finishDictation(timeoutMs);
        return;
    }
    // Too close to the previous release: this one waits for the debounce to pass, then finishes
    // the dictation, unless a newer one has taken its place by then.
    qCInfo(lcPushToTalk).noquote() << "🚫 Debouncing hold release:" << waitMs << "ms";
    const quint64 id = m_dictationId;
    m_deferredRelease->disconnect(this);
    connect(m_deferredRelease, &QTimer::timeout, this, [this, id, timeoutMs] {
        if (id == m_dictationId && m_viewModel && m_viewModel->isRecording())
            finishDictation(timeoutMs);
    });
    m_deferredRelease->start(waitMs);
}

void DictationController::startDictation(std::unique_ptr<EarlyCapture> early, quint64 since)
{
    dropHold("the shortcut started a dictation");
    m_deferredRelease->stop();
    if (m_viewModel && (m_viewModel->isRecording() || m_viewModel->isProcessing())) {
        // One dictation at a time: the running one stops, pastes nothing, and what it still
        // reports is dropped by its id.
        qCInfo(lcPushToTalk) << "Dictation" << m_dictationId << "stopped by a new press";
        m_viewModel->stopRecording();
        end(m_dictationId, Outcome::Superseded);
        m_shell.showNotice(supersededMessage());
        emit messageShown(m_dictationId, supersededMessage());
    }
    if (m_panel || m_viewModel)
        closeNow(false);

    const quint64 id = ++m_dictationId;
    m_since = since;
    m_shownMessage.clear();
    // The transcript is for the window in use now; our panel never takes the focus from it.
    m_target = {};
    if (m_services.windows)
        m_target = m_services.windows->activeWindow().value_or(WindowInfo{});
    // Asked now: one of our windows may be gone by the time the paste tells of it.
    m_targetName = m_target.isValid() ? m_shell.ownWindowName(m_target.id) : QString();
    m_timeout->stop();
    m_timeout->disconnect(this);
    auto* viewModel = new TranscriptionViewModel(m_services, {}, this);
    m_viewModel = viewModel;
    connect(viewModel, &TranscriptionViewModel::changed, this, [this, id] { onViewModelChanged(id); });
    connect(viewModel, &TranscriptionViewModel::transcriberFailed, this, [this, id] { onTranscriberFailed(id); });
    if (early)
        viewModel->setEarlyCapture(std::move(early));

    if (QGuiApplication::primaryScreen()) {
        m_panel = new BottomPanel(QRect(QPoint(0, 0), m_panelSize), m_services.windows);
        m_panel->setBackgroundColor(Qt::transparent);
        m_panel->setWindowTitle(m_panelTitle);
        m_panel->setAccessibleName(m_panelTitle);
        m_display = new TranscriptionView(viewModel);
        connect(m_display, &TranscriptionView::closeRequested, this, [this, id] {
            if (id == m_dictationId)
                closeTranscriptionPanel();
        });
        m_panel->setContentView(m_display);
        placePanel(m_panelSize.width());
        m_panel->setWindowOpacity(1.0);
        m_panel->show();
        m_panel->raise();
    }
    emit dictationStarted(id);
    // The display is up first, so that a start that fails at once shows why.
    viewModel->startRecording();
}

void DictationController::onTranscriberFailed(quint64 id)
{
    if (id != m_dictationId)
        return;
    qCInfo(lcPushToTalk).noquote() << "🚫 Error detected - closing transcription panel";
    m_timeout->stop();
    m_deferredRelease->stop();
    end(id, Outcome::Failed);
    // With a display the message shows first and the display closes the panel itself.
    if (!m_display)
        closeTranscriptionPanel();
}

void DictationController::placePanel(int width)
{
    if (!m_panel)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect full = screen->geometry();
    const QRect work = screen->availableGeometry();
    const int x = full.x() + (full.width() - width) / 2;
    const int y = work.y() + work.height() - m_panelSize.height() - kBottomMarginPx;
    m_panel->setGeometry(x, y, width, m_panelSize.height());
}

void DictationController::finishDictation(int timeoutMs)
{
    const quint64 id = m_dictationId;
    m_lastHoldReleaseTime = now();
    m_timeout->disconnect(this);
    connect(m_timeout, &QTimer::timeout, this, [this, id] { onTimeout(id); });
    m_timeout->start(timeoutMs);
    QPointer<DictationController> self(this);
    QPointer<TranscriptionViewModel> viewModel(m_viewModel);
    m_viewModel->setProperty(kAwaitingAnswer, true);
    m_viewModel->finishRecording([self, id, viewModel](const std::optional<QString>& transcript) {
        if (viewModel)
            viewModel->setProperty(kAwaitingAnswer, false);
        if (self)
            self->pasteTranscript(id, transcript, viewModel && viewModel->serviceUnreachable());
        // A view model whose panel already closed was kept only for this answer.
        if (viewModel && (!self || self->m_viewModel != viewModel))
            viewModel->deleteLater();
    });
}

void DictationController::onTimeout(quint64 id)
{
    if (id != m_dictationId)
        return;
    qCWarning(lcPushToTalk).noquote() << "⚠️ Transcription finalization timed out";
    m_timedOutId = id;
    // Say why the panel goes away; an answer that still comes is not lost (see pasteTranscript).
    if (m_viewModel && m_display)
        m_viewModel->setErrorMessage(timeoutMessage());
    else
        closeTranscriptionPanel();
}

void DictationController::pasteTranscript(quint64 id, const std::optional<QString>& transcript, bool unreachable)
{
    if (id != m_dictationId) {
        qCInfo(lcPushToTalk) << "Dropping the result of dictation" << id << "(a newer one is running)";
        return;
    }
    if (m_endedId >= id) {
        // It already failed or was cancelled, and the user was told so: nothing is pasted now.
        qCInfo(lcPushToTalk) << "Dropping the result of dictation" << id << "(it already ended)";
        return;
    }
    if (m_timedOutId == id) {
        // The panel is gone and the user may have moved on: the paster decides (the desktop's never
        // pastes late).
        if (transcript && !transcript->isEmpty()) {
            qCInfo(lcPushToTalk) << "Late transcript of" << transcript->size() << "characters";
            const bool toClipboard = m_paster.leavesOnClipboard();
            // Told once it is there, or while it still waits behind a paste not read yet.
            m_paster.pasteLate(*transcript, m_target,
                [self = QPointer<DictationController>(this), id](Paster::Outcome outcome, const LeftTextRef& left) {
                if (self)
                    self->onLateAnswered(id, outcome, left);
            });
            if (toClipboard)
                end(id, Outcome::LateToClipboard);
        } else {
            end(id, transcript ? Outcome::EmptyTranscript : Outcome::NoTranscript);
        }
        return;
    }
    m_timeout->stop();
    if (!transcript) {
        end(id, unreachable ? Outcome::Unreachable : Outcome::NoTranscript);
        showMessage(unreachable ? unreachableMessage() : noTranscriptMessage());
        return;
    }
    if (transcript->isEmpty()) {
        end(id, Outcome::EmptyTranscript);
        showMessage(emptyTranscriptMessage());
        return;
    }
    if (m_shell.isOnboardingVisible()) {
        qCInfo(lcPushToTalk).noquote() << "Onboarding is open - skipping paste operation";
        end(id, Outcome::OnboardingSkipped);
        closeTranscriptionPanel();
        return;
    }
    qCInfo(lcPushToTalk) << "Pasting the transcript of dictation" << id << "(" << transcript->size() << "characters)";
    // The user's keys count from the key's press: one typed while the transcript was made keeps
    // it off the window (it may have moved the caret or replaced a selection), left and told.
    m_paster.pasteAtCaret(
        *transcript, m_target,
        [self = QPointer<DictationController>(this), id, name = m_targetName](Paster::Outcome outcome,
            const LeftTextRef& left) {
        if (self)
            self->onPasteAnswered(id, outcome, left, name);
        },
        m_since);
    // The display says "Pasted!" only once the paste went (onPasteAnswered); meanwhile it shows
    // that the paste waits.
    if (m_viewModel && m_display)
        m_viewModel->setPasting(true);
    else
        closeTranscriptionPanel();
}

void DictationController::onPasteAnswered(quint64 id, Paster::Outcome outcome, const LeftTextRef& left,
    const QString& ownWindow)
{
    if (outcome == Paster::Outcome::Pasted) {
        end(id, Outcome::Pasted);
        // "Pasted!", then the panel closes.
        if (id == m_dictationId && m_viewModel && m_display) {
            m_viewModel->setPasting(false);
            m_viewModel->setShouldHideWindow(true);
        }
        return;
    }
    qCInfo(lcPushToTalk) << "The transcript of dictation" << id << "could not be pasted: it stays on the clipboard";
    end(id, Outcome::NotPasted);
    // Told once, in a notice that stays its time, worded as it shows: the display would show it
    // cut to a line, and the user may have turned away while the paste waited. The display, which
    // said only that the paste waits, closes now.
    TextNotice notice;
    notice.work = TextNotice::Work::Dictation;
    notice.outcome = outcome;
    notice.left = left;
    notice.ownWindow = ownWindow;
    m_shell.showTextNotice(notice);
    emit messageShown(id, ClipboardNotices::said(notice).words);
    if (id == m_dictationId && m_viewModel && m_display)
        closeTranscriptionPanel();
}

void DictationController::onLateAnswered(quint64 id, Paster::Outcome outcome, const LeftTextRef& left)
{
    if (outcome == Paster::Outcome::Pasted) {
        end(id, Outcome::Pasted);
        return;
    }
    TextNotice notice;
    notice.work = TextNotice::Work::LateDictation;
    notice.outcome = outcome;
    notice.left = left;
    m_shell.showTextNotice(notice);
    emit messageShown(id, ClipboardNotices::said(notice).words);
}

void DictationController::showMessage(const QString& message)
{
    if (m_viewModel && m_display)
        m_viewModel->setErrorMessage(message); // the display shows it, then closes
    else
        closeTranscriptionPanel();
}

void DictationController::onViewModelChanged(quint64 id)
{
    if (id != m_dictationId || !m_viewModel)
        return;
    const std::optional<QString>& message = m_viewModel->errorMessage();
    if (!message || m_shownMessage == *message)
        return;
    m_shownMessage = *message;
    emit messageShown(id, *message);
    if (!m_display) {
        // Nowhere to show it (no screen): the dictation ends here.
        if (m_timedOutId != id)
            end(id, Outcome::Failed);
        closeTranscriptionPanel();
        return;
    }
    placePanel(m_display->preferredWidth());
    if (!m_viewModel->shouldHideWindow()) {
        // A start that failed (no microphone), an answer that did not come, or the time-out: show
        // why, then close.
        if (m_viewModel->isRecording())
            m_viewModel->stopRecording();
        if (m_timedOutId != id)
            end(id, Outcome::Failed);
        m_viewModel->setShouldHideWindow(true);
    }
}

void DictationController::cancelDictation()
{
    if (m_holdPending) {
        dropHold("part of a chord");
        return;
    }
    if (!m_viewModel || !m_viewModel->isRecording())
        return;
    qCInfo(lcPushToTalk) << "Dictation" << m_dictationId << "cancelled";
    end(m_dictationId, Outcome::Cancelled);
    closeTranscriptionPanel();
}

void DictationController::closeTranscriptionPanel()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &DictationController::closeTranscriptionPanel, Qt::QueuedConnection);
        return;
    }
    if (m_viewModel && m_viewModel->isRecording()) {
        m_viewModel->stopRecording();
        end(m_dictationId, Outcome::Cancelled);
    }
    closeNow(true);
}

void DictationController::closeNow(bool fade)
{
    retire(m_viewModel);
    m_viewModel = nullptr;
    m_display = nullptr;
    if (BottomPanel* panel = m_panel) {
        m_panel = nullptr;
        // Transparent at once, closed when the fade would have ended.
        panel->setWindowOpacity(0.0);
        const int fadeMs = fade ? Timings::current().dictationPanelFadeOutMs : 0;
        QTimer::singleShot(fadeMs, panel, [panel] {
            panel->close();
            panel->deleteLater();
        });
        emit panelClosed();
    }
}

void DictationController::retire(TranscriptionViewModel* viewModel)
{
    if (!viewModel)
        return;
    viewModel->disconnect(this);
    // A dictation still finishing keeps its view model until its answer comes (see finishDictation).
    if (!viewModel->property(kAwaitingAnswer).toBool())
        viewModel->deleteLater();
}

void DictationController::end(quint64 id, Outcome outcome)
{
    if (m_endedId >= id)
        return;
    m_endedId = id;
    qCInfo(lcPushToTalk) << "Dictation" << id << "ended:" << outcome;
    emit dictationEnded(id, outcome);
}
