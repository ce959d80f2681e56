#include "PracticeDictation.h"

#include "DictationController.h"
#include "Logging.h"
#include "PracticeShortcuts.h"
#include "ShortcutSymbols.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <utility>

PracticeDictation::PracticeDictation(const DictationServices& services, quint32 holdKey, QObject* parent)
    : QObject(parent)
    // Built here, where this class's private bases are within reach; with no clipboard to use.
    , m_dictation(new DictationController(*this, *this, services))
    , m_voiceShortcut{ShortcutSymbols::Fn}
{
    m_dictation->setPanelTitle(QStringLiteral("Practice dictation"));
    m_dictation->setPanelSize(kPanelSize);
    connect(m_dictation.get(), &DictationController::dictationStarted, this, [this](quint64 id) {
        qCInfo(lcPractice) << "Practice dictation starts";
        m_liveId = id;
        if (TranscriptionViewModel* viewModel = m_dictation->transcriptionViewModel()) {
            QPointer<PracticeDictation> self(this);
            viewModel->onTranscriptUpdate = [self, id](const QString& text) {
                if (self)
                    self->onLiveText(id, text);
            };
        }
        emit dictationStarted();
        updateShowing();
    });
    connect(m_dictation.get(), &DictationController::panelClosed, this, &PracticeDictation::updateShowing);
    connect(m_dictation.get(), &DictationController::dictationEnded, this, [this](quint64 id) {
        if (id == m_liveId) {
            m_liveId = 0;
            withdrawLiveText(); // no final transcript came
        }
        updateShowing();
    });
    connect(m_dictation.get(), &DictationController::messageShown, this, [this](quint64 id, const QString& message) {
        if (m_failedId >= id)
            return; // the user was told already
        m_failedId = id;
        qCInfo(lcPractice) << "Practice dictation failed:" << message.size() << "characters of message";
        emit failed(message);
    });

    m_monitor = new LocalKeyMonitor([this](const LocalKeyEvent& event) { return handleKeyEvent(event); }, this);
    m_monitor->setHoldKey(holdKey);
}

PracticeDictation::~PracticeDictation()
{
    // The page listening may be half gone already: nothing is told while the dictation stops.
    blockSignals(true);
    m_monitor->stop();
    m_dictation.reset();
}

void PracticeDictation::setVoiceShortcut(const QStringList& symbols)
{
    m_voiceShortcut = symbols;
    m_shortcutHeld = false;
    setVoiceKeyHeld(false);
}

void PracticeDictation::startMonitoring()
{
    // The monitor knows no key as held when it starts.
    m_holdKeyDown = false;
    m_shortcutHeld = false;
    m_monitor->start();
}

void PracticeDictation::stopMonitoring()
{
    m_monitor->stop();
    setVoiceKeyHeld(false);
}

bool PracticeDictation::isMonitoring() const { return m_monitor->isRunning(); }

bool PracticeDictation::handleKeyEvent(const LocalKeyEvent& event)
{
    if (m_pageKeys && m_pageKeys(event))
        return true;
    const bool holdKeyIsVoiceKey = ShortcutSymbols::isFnArray(m_voiceShortcut);
    // The hold key is also Ctrl: another key while it is held makes a chord (Right Ctrl+C in the
    // practice box), not a dictation. It ends at once and says nothing.
    if (event.type == LocalKeyEvent::Type::KeyDown && event.holdKeyDown && m_holdKeyDown && isShowing()) {
        qCInfo(lcPractice) << "Hold key chord: the practice dictation is dropped";
        m_dictation->cancelDictation();
        if (holdKeyIsVoiceKey)
            setVoiceKeyHeld(false);
    }
    // Only a change of the hold key counts: other modifiers going up and down while it is held
    // are not a second press.
    if (event.holdKeyDown != m_holdKeyDown) {
        m_holdKeyDown = event.holdKeyDown;
        if (holdKeyIsVoiceKey)
            setVoiceKeyHeld(m_holdKeyDown);
        handleVoiceKey(m_holdKeyDown);
    }
    if (holdKeyIsVoiceKey)
        return false;

    if (PracticeShortcuts::matchesVoiceShortcut(event, m_voiceShortcut)) {
        if (!m_shortcutHeld) { // the key's repeats start nothing
            m_shortcutHeld = true;
            setVoiceKeyHeld(true);
            handleVoiceKey(true);
        }
        return true; // never typed into the page
    }
    // Lifting (or adding) a modifier ends the dictation; lifting only the key does not.
    if (event.type == LocalKeyEvent::Type::ModifiersChanged && m_shortcutHeld) {
        m_shortcutHeld = false;
        setVoiceKeyHeld(false);
        handleVoiceKey(false);
    }
    return false;
}

void PracticeDictation::setVoiceKeyHeld(bool held)
{
    if (m_voiceKeyHeld == held)
        return;
    m_voiceKeyHeld = held;
    emit voiceKeyHeldChanged(held);
}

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

void PracticeDictation::clearTranscript()
{
    m_currentTranscript.clear();
    m_lastFinal.reset();
    // Texts of a dictation still running are put back to the empty transcript.
    if (m_beforeLive)
        m_beforeLive = QString();
}

void PracticeDictation::onLiveText(quint64 id, const QString& text)
{
    if (id != m_liveId || text.isEmpty() || text == m_currentTranscript)
        return;
    if (!m_beforeLive)
        m_beforeLive = m_currentTranscript;
    m_currentTranscript = text;
    emit transcriptUpdated(text);
}

void PracticeDictation::withdrawLiveText()
{
    if (!m_beforeLive)
        return;
    m_currentTranscript = *std::exchange(m_beforeLive, std::nullopt);
    emit transcriptWithdrawn();
}

void PracticeDictation::pasteAtCaret(const QString& text, const WindowInfo&, Paster::Done done, quint64)
{
    qCInfo(lcPractice) << "Practice transcript of" << text.size() << "characters";
    m_liveId = 0;
    m_beforeLive.reset();
    const bool repeated = m_lastFinal == text;
    m_lastFinal = text;
    m_currentTranscript = text;
    emit transcribed(text, repeated);
    // Answered later, as a real paste is.
    QTimer::singleShot(0, this, [done = std::move(done)] { done(Paster::Outcome::Pasted, {}); });
}
