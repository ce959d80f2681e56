#include "PracticeDictation.h"

#include "ClipboardService.h"
#include "DictationController.h"
#include "LocalKeyMonitor.h"
#include "Logging.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

PracticeDictation::PracticeDictation(const DictationServices& services, ClipboardService& clipboard, quint32 holdKey,
    QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    // Built here, where this class's private bases are within reach.
    , m_dictation(new DictationController(*this, *this, clipboard, services))
{
    m_dictation->setPanelTitle(QStringLiteral("Practice dictation"));
    connect(m_dictation.get(), &DictationController::dictationStarted, this, [this] {
        qCInfo(lcPractice) << "Practice dictation starts";
        emit dictationStarted();
        updateShowing();
    });
    connect(m_dictation.get(), &DictationController::panelClosed, this, &PracticeDictation::updateShowing);
    connect(m_dictation.get(), &DictationController::dictationEnded, this, &PracticeDictation::updateShowing);
    connect(m_dictation.get(), &DictationController::messageShown, this, [this](quint64 id, const QString& message) {
        if (m_failedId >= id)
            return; // the user was told already
        m_failedId = id;
        qCInfo(lcPractice) << "Practice dictation failed:" << message.size() << "characters of message";
        emit failed(message);
    });

    bool lastHoldState = false;
    m_monitor = new LocalKeyMonitor(
        [this, lastHoldState](const LocalKeyEvent& event) mutable {
        // The hold key is also Ctrl: another key while it is held makes a chord (Right Ctrl+C in
        // the practice box), not a dictation. It ends at once and says nothing.
        if (event.type == LocalKeyEvent::Type::KeyDown && event.holdKeyDown && isShowing()) {
            qCInfo(lcPractice) << "Hold key chord: the practice dictation is dropped";
            m_dictation->cancelDictation();
            return false;
        }
        // Only a change of the hold key counts: other modifiers going up and down while it is
        // held are not a second press.
        if (event.holdKeyDown != lastHoldState) {
            lastHoldState = event.holdKeyDown;
            handleVoiceKey(event.holdKeyDown);
        }
        return false;
        },
        this);
    m_monitor->setHoldKey(holdKey);
}

PracticeDictation::~PracticeDictation()
{
    // The page listening may be half gone already: nothing is told while the dictation stops.
    blockSignals(true);
    m_monitor->stop();
    m_dictation.reset();
}

void PracticeDictation::startMonitoring() { m_monitor->start(); }

void PracticeDictation::stopMonitoring() { m_monitor->stop(); }

bool PracticeDictation::isMonitoring() const { return m_monitor->isRunning(); }

void PracticeDictation::handleVoiceKey(bool pressed)
{
    if (pressed)
        m_dictation->beginDictation();
    else
        m_dictation->releaseDictation();
}

void PracticeDictation::hidePanel()
{
    m_dictation->closeTranscriptionPanel();
    updateShowing();
}

bool PracticeDictation::isShowing() const { return m_dictation->transcriptionViewModel() != nullptr; }

void PracticeDictation::updateShowing()
{
    const bool showing = isShowing();
    if (m_showing == showing)
        return;
    m_showing = showing;
    emit showingChanged(showing);
}

void PracticeDictation::pasteAtCaret(const QString& text, const WindowInfo&, std::function<void(bool pasted)> done)
{
    qCInfo(lcPractice) << "Practice transcript of" << text.size() << "characters";
    m_clipboard.setText(text);
    emit transcribed(text);
    // Answered later, as a real paste is.
    QTimer::singleShot(0, this, [done = std::move(done)] { done(true); });
}
