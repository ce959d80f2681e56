/*
 * Runs practice dictations in a panel of its own. A key monitor turns changes of the hold key into
 * handleFnKey(). A press builds a fresh TranscriptionViewModel and TranscriptionView and starts
 * recording; a release asks the model to finish and routes its answer to onFinished(). m_viewModel
 * is the current dictation. A replaced or closed model is retired: it is cut off from this
 * controller but kept alive until its pending final answer arrives. Failures go through fail(),
 * which reports each model at most once and lets the view show the message before it asks to
 * close.
 */
#include "TranscriptionPanelController.h"

#include "BottomPanel.h"
#include "ClipboardService.h"
#include "LocalKeyMonitor.h"
#include "Logging.h"
#include "Timings.h"
#include "TranscriptionView.h"
#include "TranscriptionViewModel.h"
#include "VoiceViewController.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int kBottomMarginPx = 16;
constexpr char kAwaitingAnswer[] = "quilloAwaitingAnswer";
} // namespace

TranscriptionPanelController::TranscriptionPanelController(VoiceViewController* voice,
    const DictationServices& services, ClipboardService* clipboard, QObject* parent)
    : QObject(parent)
    , m_voice(voice)
    , m_services(services)
    , m_clipboard(clipboard)
{
    // Captured by value into a mutable lambda, so the last seen hold state lives inside the
    // monitor's callback and persists from one event to the next.
    bool lastHoldState = false;
    m_monitor = new LocalKeyMonitor(
        [this, lastHoldState](const LocalKeyEvent& event) mutable {
        // The hold key is also Ctrl: another key while it is held makes a chord (Right Ctrl+C in
        // the practice box), not a dictation. It ends at once and says nothing.
        if (event.type == LocalKeyEvent::Type::KeyDown && event.holdKeyDown && m_viewModel) {
            // lastHoldState is not updated here and stays true. The later release therefore still
            // reaches handleFnKey(false), where finishDictation() finds no current model and
            // returns.
            qCInfo(lcPractice) << "Hold key chord: the practice dictation is dropped";
            hidePanel();
            return false;
        }
        // Only a change of the hold key counts: other modifiers going up and down while it is
        // held are not a second press.
        if (event.holdKeyDown != lastHoldState) {
            lastHoldState = event.holdKeyDown;
            handleFnKey(event.holdKeyDown);
        }
        return false;
        },
        this);
}

TranscriptionPanelController::~TranscriptionPanelController()
{
    stopMonitoring();
    if (m_viewModel)
        m_viewModel->stopRecording();
    // The panel is deleted directly rather than with deleteLater, because the controller is going
    // away now. Deleting through a null QPointer does nothing.
    delete m_panel.data();
}

QString TranscriptionPanelController::noMicrophoneMessage()
{
    return QStringLiteral("No microphone was found. Connect one or check your sound settings, then try again.");
}

QString TranscriptionPanelController::unreachableMessage()
{
    return QStringLiteral("Quillo could not reach its speech service. Check your connection, then try again.");
}

QString TranscriptionPanelController::nothingHeardMessage()
{
    return QStringLiteral("Nothing was heard. Hold the key, speak, then let go.");
}

void TranscriptionPanelController::setHoldKey(quint32 keysym) { m_monitor->setHoldKey(keysym); }

void TranscriptionPanelController::startMonitoring() { m_monitor->start(); }

void TranscriptionPanelController::stopMonitoring() { m_monitor->stop(); }

bool TranscriptionPanelController::isMonitoring() const { return m_monitor->isRunning(); }

void TranscriptionPanelController::setCurrentTranscript(const QString& text)
{
    // Equal text emits nothing, so listeners see only real changes.
    if (m_currentTranscript == text)
        return;
    m_currentTranscript = text;
    emit currentTranscriptChanged(text);
}

void TranscriptionPanelController::setShowTranscriptionView(bool shown)
{
    if (m_showTranscriptionView == shown)
        return;
    m_showTranscriptionView = shown;
    emit showTranscriptionViewChanged(shown);
}

void TranscriptionPanelController::handleFnKey(bool pressed)
{
    if (!pressed) {
        finishDictation();
        return;
    }
    if (m_viewModel) {
        // One practice dictation at a time: the one still open stops and publishes nothing.
        m_viewModel->stopRecording();
        retire(m_viewModel);
    }
    // The panel is created only if none is open and only when there is a primary screen. Without a
    // screen, the dictation still records but nothing is shown, and fail() then hides instead of
    // showing a message.
    if (!m_panel && QGuiApplication::primaryScreen()) {
        m_panel = new BottomPanel(QRect(QPoint(0, 0), kPanelSize));
        m_panel->setBackgroundColor(Qt::transparent);
        m_panel->setWindowTitle(QStringLiteral("Practice dictation"));
        m_panel->setAccessibleName(QStringLiteral("Practice dictation"));
    }
    // Parented to the controller, so any model that is never explicitly deleted is destroyed with
    // it.
    auto* viewModel = new TranscriptionViewModel(m_services, {}, this);
    m_viewModel = viewModel;
    connect(viewModel, &TranscriptionViewModel::changed, this, [this, viewModel] { onViewModelChanged(viewModel); });
    // The model can outlive the controller while it waits for its answer; the QPointer turns such
    // late updates into no-ops.
    viewModel->onTranscriptUpdate = [self = QPointer<TranscriptionPanelController>(this)](const QString& text) {
        if (self)
            self->setCurrentTranscript(text);
    };
    if (m_panel) {
        m_display = new TranscriptionView(viewModel);
        connect(m_display, &TranscriptionView::closeRequested, this,
            [this, display = QPointer<TranscriptionView>(m_display)] {
            // A display replaced by a newer dictation may still finish its close sequence; only
            // the current display may close the panel.
            if (display && display == m_display)
                hidePanel();
        });
        m_panel->setContentView(m_display);
        placePanel();
        m_panel->setWindowOpacity(1.0);
        m_panel->show();
        m_panel->raise();
    }
    setShowTranscriptionView(true);
    qCInfo(lcPractice) << "Practice dictation starts";
    emit dictationStarted();
    // While m_starting is set, onViewModelChanged ignores errors. A start that fails at once is
    // therefore reported just below, with the plain no-microphone text instead of the model's own
    // message.
    m_starting = true;
    viewModel->startRecording();
    m_starting = false;
    if (!viewModel->isRecording() && viewModel->errorMessage())
        fail(viewModel, noMicrophoneMessage());
}

void TranscriptionPanelController::placePanel()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!m_panel || !screen)
        return;
    const QRect full = screen->geometry();
    const QRect work = screen->availableGeometry();
    // The panel widens for the message face: preferredWidth() is the message width plus padding,
    // capped at 440.
    const int width = qMax(kPanelSize.width(), m_display ? m_display->preferredWidth() : 0);
    // Example: a screen 1920 px wide with a width of 180 gives x = 870. A work area 1040 px tall
    // at y 0 gives y = 1040 − 30 − 16 = 994, just above the area's bottom edge.
    m_panel->setGeometry(full.x() + (full.width() - width) / 2,
        work.y() + work.height() - kPanelSize.height() - kBottomMarginPx, width, kPanelSize.height());
}

void TranscriptionPanelController::finishDictation()
{
    TranscriptionViewModel* viewModel = m_viewModel;
    // A release with no running recording finishes nothing. This covers a release after a chord or
    // after a failed start.
    if (!viewModel || !viewModel->isRecording())
        return;
    // Marks the model as waiting, so that retire() leaves its deletion to the completion below.
    viewModel->setProperty(kAwaitingAnswer, true);
    QPointer<TranscriptionPanelController> self(this);
    QPointer<TranscriptionViewModel> guard(viewModel);
    viewModel->finishRecording([self, guard](const std::optional<QString>& transcript) {
        // The flag is cleared before onFinished() runs, and onFinished() deletes a model that is
        // no longer current.
        if (guard)
            guard->setProperty(kAwaitingAnswer, false);
        if (self && guard)
            self->onFinished(guard, transcript);
        else if (guard && !self)
            guard->deleteLater();
    });
}

void TranscriptionPanelController::onFinished(TranscriptionViewModel* viewModel,
    const std::optional<QString>& transcript)
{
    // current is false when the model was replaced, or the panel closed, before the answer came.
    const bool current = viewModel == m_viewModel;
    if (m_failedViewModel == viewModel) {
        // The user was told why already.
    } else if (transcript && !transcript->trimmed().isEmpty()) {
        qCInfo(lcPractice) << "Practice transcript of" << transcript->size() << "characters";
        setCurrentTranscript(*transcript);
        if (m_clipboard)
            m_clipboard->setText(*transcript);
        if (m_voice)
            m_voice->setHasCompletedTranscription(true);
        if (current)
            QTimer::singleShot(Timings::current().practicePanelCloseMs, this, [this, guard = QPointer(viewModel)] {
                if (guard && guard == m_viewModel)
                    hidePanel();
            });
    } else if (transcript) {
        fail(viewModel, nothingHeardMessage());
    } else {
        // With no transcript at all, the model's serviceUnreachable() chooses between the
        // connection message and a generic one.
        fail(viewModel,
            viewModel->serviceUnreachable() ? unreachableMessage()
                                            : QStringLiteral("No transcript came back. Please try again."));
    }
    // retire() left non-current models alive for this answer; they are deleted here.
    if (!current)
        viewModel->deleteLater();
}

void TranscriptionPanelController::fail(TranscriptionViewModel* viewModel, const QString& message)
{
    // A model fails at most once. A second error from it, for example one arriving through
    // onViewModelChanged after the first, is dropped.
    if (m_failedViewModel == viewModel)
        return;
    m_failedViewModel = viewModel;
    viewModel->onTranscriptUpdate = nullptr; // what it still hears is not the practice's text
    qCInfo(lcPractice) << "Practice dictation failed:" << message.size() << "characters of message";
    // failed() is emitted even for a retired model, but only the current model changes the panel
    // below.
    emit failed(message);
    if (viewModel != m_viewModel)
        return;
    if (viewModel->isRecording())
        viewModel->stopRecording();
    if (m_display) {
        // The display shows why, then asks to close.
        viewModel->setErrorMessage(message);
        placePanel();
        // Setting the hide flag starts the view's close sequence. The sequence holds the message
        // long enough to read, then emits closeRequested, which hides the panel.
        viewModel->setShouldHideWindow(true);
    } else {
        hidePanel();
    }
}

void TranscriptionPanelController::onViewModelChanged(TranscriptionViewModel* viewModel)
{
    const std::optional<QString>& message = viewModel->errorMessage();
    // Only an error message triggers a failure here; changes to other state pass through.
    if (!message || m_failedViewModel == viewModel || m_starting)
        return;
    fail(viewModel, *message);
}

void TranscriptionPanelController::retire(TranscriptionViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        m_viewModel = nullptr;
    viewModel->onTranscriptUpdate = nullptr;
    // Cuts every connection from the model to this controller, including the changed() forwarding,
    // so a retired model no longer reaches onViewModelChanged.
    viewModel->disconnect(this);
    // One still waiting for its final transcript is deleted when the answer comes.
    if (!viewModel->property(kAwaitingAnswer).toBool())
        viewModel->deleteLater();
}

void TranscriptionPanelController::hidePanel()
{
    if (m_viewModel) {
        m_viewModel->stopRecording();
        retire(m_viewModel);
    }
    // The display is only forgotten here. A later closeRequested from it then fails the display ==
    // m_display check and is ignored.
    m_display = nullptr;
    setShowTranscriptionView(false);
    if (m_panel) {
        m_panel->hide();
        // deleteLater is used rather than delete because hidePanel() can run from a signal of the
        // display shown in this panel.
        m_panel->deleteLater();
        m_panel = nullptr;
    }
}
