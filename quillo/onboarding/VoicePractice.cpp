/*
 * Runs the voice practice page around a PracticeDictation it holds by reference. The page tells
 * the dictation which shortcut to watch, starts and stops its monitoring as the page becomes
 * current or a shortcut is recorded, and reacts to its signals for key hold, transcripts,
 * withdrawal and failure. A ShortcutRecorder records a replacement voice shortcut, filtered
 * against clashes, and saves it in the defaults. State is a handful of flags plus
 * m_currentShortcut and m_currentText; each handler updates them and calls updateView, which alone
 * decides what is visible.
 */
#include "VoicePractice.h"

#include "Analytics.h"
#include "KeyboardButton.h"
#include "Logging.h"
#include "OnboardingButton.h"
#include "PracticeDictation.h"
#include "PracticeShortcuts.h"
#include "PracticeWidgets.h"
#include "SettingsKeys.h"
#include "ShortcutRecorder.h"
#include "ShortcutsController.h"
#include "StepWidgets.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

const QString VoicePractice::sampleSentence = QStringLiteral(
    "'Hey, would you have time for a meeting tomorrow morning?'");

namespace {

// The base keycap edge in pixels; while the key is held, the keycaps are drawn 10 % larger.
constexpr int kKeycapSize = 80;

} // namespace

VoicePractice::VoicePractice(PracticeDictation& dictation, const PracticeVoice& voice, UserDefaults& defaults,
    Analytics* analytics, QWidget* parent)
    : OnboardingStepView(parent)
    , m_voice(voice)
    , m_defaults(defaults)
    , m_analytics(analytics ? analytics : &Analytics::shared())
    , m_dictation(dictation)
{
    setAccessibleName(QStringLiteral("Voice practice"));
    // A recorded voice shortcut dictates beside the hold key: the page shows it whenever there is one.
    m_currentShortcut = PracticeShortcuts::voiceShortcut(m_defaults);
    m_dictation.setVoiceShortcut(m_currentShortcut);

    // A new dictation clears the notice but leaves m_failed set, so "Skip for now" keeps showing
    // until a transcript arrives.
    connect(&m_dictation, &PracticeDictation::dictationStarted, this, [this] { showNotice(QString()); });
    connect(&m_dictation, &PracticeDictation::voiceKeyHeldChanged, this, &VoicePractice::setKeyPressed);
    connect(&m_dictation, &PracticeDictation::transcriptUpdated, this, &VoicePractice::showTranscript);
    connect(&m_dictation, &PracticeDictation::transcribed, this, &VoicePractice::onTranscript);
    // A dictation that gave nothing in the end takes back the texts it showed.
    connect(&m_dictation, &PracticeDictation::transcriptWithdrawn, this, [this] {
        // The card keeps showing only if it already was and some text remains; a withdrawal that
        // leaves an empty transcript hides it.
        m_showTranscription = m_showTranscription && !m_dictation.currentTranscript().isEmpty();
        m_currentText = m_dictation.currentTranscript();
        updateView();
    });
    connect(&m_dictation, &PracticeDictation::failed, this, [this](const QString& message) {
        // A failure drops the pressed look and, through showNotice, sets m_failed, which swaps the
        // disabled prompt for Skip.
        setKeyPressed(false);
        showNotice(message);
    });
    // The card shows a transcript for a while after the last text came.
    m_cardHide = new QTimer(this);
    m_cardHide->setSingleShot(true);
    // Each new transcript restarts this timer, so the card hides a fixed time after the last text,
    // not after the first.
    connect(m_cardHide, &QTimer::timeout, this, [this] {
        m_showTranscription = false;
        updateView();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(20);

    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch();
    m_reset = new QToolButton(this);
    // Both texts name the hold key. The button shows only while some other shortcut is in use.
    m_reset->setText(QStringLiteral("↺ Reset to %1").arg(holdKeyName()));
    m_reset->setAccessibleName(QStringLiteral("Reset to %1").arg(holdKeyName()));
    m_reset->setAutoRaise(true);
    m_reset->setStyleSheet(QStringLiteral("QToolButton { color: rgba(255, 255, 255, 140); font-size: 11px; "
                                          "border: 1px solid transparent; border-radius: 6px; padding: 2px 6px; }"));
    connect(m_reset, &QToolButton::clicked, this, &VoicePractice::resetToHoldKey);
    resetRow->addWidget(m_reset);
    layout->addLayout(resetRow);

    layout->addStretch();
    // While the key is held, and for a while after a transcript, a card stands in the heading's place.
    m_card = new QFrame(this);
    m_card->setFixedWidth(360);
    m_card->setObjectName(QStringLiteral("practiceCard"));
    m_card->setStyleSheet(
        QStringLiteral("#practiceCard { background: rgba(255, 255, 255, 242); border-radius: 16px; }"));
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(24, 24, 24, 24);
    card->setSpacing(12);
    // The accent green, darkened to stay readable on the near-white card (at least 4.5:1).
    m_cardTitle = PracticeWidgets::label(QString(), ViewKit::systemFont(13, QFont::Medium), QColor(0x34, 0x73, 0x29),
        m_card);
    card->addWidget(m_cardTitle);
    m_cardText = PracticeWidgets::label(QString(), ViewKit::systemFont(15, QFont::Medium), QColor(0x2E, 0x6B, 0x24),
        m_card);
    // 300 px fits in the card's 360 px less 2 × 24 px of margins, which leaves 312 px; the text is
    // centred in that space.
    m_cardText->setFixedWidth(300);
    card->addWidget(m_cardText, 0, Qt::AlignHCenter);
    m_card->hide();
    layout->addWidget(m_card, 0, Qt::AlignHCenter);
    m_heading = PracticeWidgets::label(QStringLiteral("Press and start talking!"), ViewKit::fontTitle(), Qt::white,
        this);
    layout->addWidget(m_heading);
    m_subtitle = PracticeWidgets::label(QString(), ViewKit::fontBodyLarge(), QColor(255, 255, 255, 110), this);
    layout->addWidget(m_subtitle);

    m_shortcutBlock = new QWidget(this);
    auto* block = new QVBoxLayout(m_shortcutBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    m_keycaps = new QHBoxLayout;
    m_keycaps->setSpacing(12);
    block->addLayout(m_keycaps);
    m_change = new QPushButton(QStringLiteral("⌨ Change shortcut"), m_shortcutBlock);
    m_change->setAccessibleName(QStringLiteral("Change shortcut"));
    m_change->setCursor(Qt::PointingHandCursor);
    m_change->setStyleSheet(QStringLiteral("QPushButton { color: #7DC270; background: transparent; font-size: 12px; "
                                           "font-weight: 500; border: 1px solid transparent; border-radius: 6px; "
                                           "padding: 4px 8px; }"));
    // Switches to the recording block; the shortcut block and the recording block swap in
    // updateView.
    connect(m_change, &QPushButton::clicked, this, &VoicePractice::startShortcutRecording);
    block->addWidget(m_change, 0, Qt::AlignHCenter);
    layout->addWidget(m_shortcutBlock);

    m_recordingBlock = new QWidget(this);
    auto* recording = new QVBoxLayout(m_recordingBlock);
    recording->setContentsMargins(0, 0, 0, 0);
    recording->setSpacing(12);
    m_dot = new RecordingDot(m_recordingBlock);
    recording->addLayout(StepWidgets::recordingIndicator(m_dot, m_recordingBlock));
    m_recorder = new ShortcutRecorder(m_recordingBlock);
    m_recorder->centreField();
    m_recorder->setPurpose(QStringLiteral("New voice shortcut"));
    m_recorder->setDefaults(&m_defaults);
    m_recorder->setAcceptsHoldKey(true, m_voice.holdKey);
    // Only keys that read back from "voiceShortcut" may be recorded here.
    m_recorder->setKeyFilter([this](const Shortcut& shortcut) {
        // The filter returns an empty string to accept; any other text refuses the shortcut and
        // gives the reason. The checks run in order: a key that does not read back, a clash with
        // the prompt shortcut, then a clash with another held shortcut.
        const auto walk = ShortcutSymbols::walkPushToTalkArray(ShortcutSymbols::shortcutToArray(shortcut));
        if (walk.key != shortcut.key)
            return tr("Use a letter, an arrow, Return, Backspace, Tab or Space for dictation");
        // One combination for two actions would run both on one press.
        if (ShortcutSymbols::shortcutFromArray(PracticeShortcuts::promptShortcut(m_defaults)) == shortcut)
            return tr("%1 opens the prompt picker. Choose another shortcut.")
                .arg(ShortcutSymbols::displayText(shortcut));
        // Without a shortcuts controller no holder is looked up, so only the first two checks
        // apply.
        const QString holder = m_voice.shortcuts
            ? ShortcutsController::heldBy(shortcut, ShortcutName::holdToTranscribe, *m_voice.shortcuts, &m_defaults)
            : QString();
        if (!holder.isEmpty()) {
            qCInfo(lcPractice).noquote() << "Practice voice shortcut refused: held by" << holder;
            return tr("%1 is already used for \"%2\". Choose another shortcut.")
                .arg(ShortcutSymbols::displayText(shortcut), ShortcutsController::purpose(holder));
        }
        return QString();
    });
    // A finished recording goes to saveVoiceShortcut. Cancel and clear both go to
    // cancelShortcutRecording, which ignores the call once the flag is off.
    connect(m_recorder, &ShortcutRecorder::symbolsRecorded, this, &VoicePractice::saveVoiceShortcut);
    // Escape, Backspace or the focus leaving end the recording; the shortcut stays as it was.
    connect(m_recorder, &ShortcutRecorder::recordingCancelled, this, &VoicePractice::cancelShortcutRecording);
    connect(m_recorder, &ShortcutRecorder::cleared, this, &VoicePractice::cancelShortcutRecording);
    // Readable on the dark page, as the prompt-shortcut page's recording screen is.
    m_recorder->setStyleSheet(QStringLiteral(
        "QPushButton#shortcutField { color: white; background: rgba(255, 255, 255, 20); font-size: 14px; "
        "border: 1px solid rgba(255, 255, 255, 90); border-radius: 8px; padding: 2px 10px; min-height: 24px; }"
        "QPushButton#shortcutField:pressed { border: 1px solid #FF6961; }"
        "QToolButton { color: white; }"));
    // The hint label is found by its object name; if the recorder has none, no style is applied.
    if (auto* hint = m_recorder->findChild<QLabel*>(QStringLiteral("shortcutHint")))
        hint->setStyleSheet(QStringLiteral("color: #FF6961;"));
    m_recorder->setFixedWidth(260);
    // Room for the field and two lines of hint: the page's layout does not grow it when one shows.
    m_recorder->setMinimumHeight(84);
    recording->addWidget(m_recorder, 0, Qt::AlignHCenter);
    m_cancel = new OnboardingButton(QStringLiteral("Cancel"), QString(), QColor(255, 255, 255, 26), m_recordingBlock);
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(m_cancel, &OnboardingButton::clicked, this, &VoicePractice::cancelShortcutRecording);
    recording->addWidget(m_cancel);
    layout->addWidget(m_recordingBlock);

    m_notice = PracticeWidgets::noticeLine(this);
    layout->addWidget(m_notice);
    layout->addStretch();

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    m_next = new OnboardingButton(QStringLiteral("Next"), QString(), QColor(255, 255, 255, 26), this);
    m_next->setAccessibleName(QStringLiteral("Next"));
    connect(m_next, &OnboardingButton::clicked, this, [this] { moveToNextStep(); });
    m_tryFirst = new OnboardingButton(QStringLiteral("Try voice mode to continue"), QString(),
        QColor(255, 255, 255, 26), this);
    m_tryFirst->setAccessibleName(QStringLiteral("Try voice mode to continue"));
    // The prompt button is never enabled. It only tells the user what to do and shows until the
    // first transcript or a failure.
    m_tryFirst->setEnabled(false);
    m_skip = new OnboardingButton(QStringLiteral("Skip for now"), QString(), QColor(255, 255, 255, 26), this);
    m_skip->setAccessibleName(QStringLiteral("Skip for now"));
    // Skip and Next both move on; updateView chooses which of the three bottom buttons shows.
    connect(m_skip, &OnboardingButton::clicked, this, [this] { moveToNextStep(); });
    bottom->addWidget(m_next);
    bottom->addWidget(m_tryFirst);
    bottom->addWidget(m_skip);
    layout->addLayout(bottom);


    // Sets the first visibility state before the page is shown.
    updateView();
}

// Monitoring stops on destruction, so the dictation stops watching keys for a page that no longer
// exists.
VoicePractice::~VoicePractice() { m_dictation.stopMonitoring(); }

QString VoicePractice::holdKeyName() const { return ShortcutSymbols::holdKeyName(m_voice.holdKey); }

bool VoicePractice::isListening() const { return m_dictation.isMonitoring(); }

void VoicePractice::activeChanged(bool active)
{
    if (active) {
        // Each visit starts with an empty transcript before monitoring resumes.
        m_dictation.clearTranscript();
        startMonitoring();
        return;
    }
    // Leaving resets the pressed look and the card before monitoring stops, so a return starts
    // with the heading showing.
    setKeyPressed(false);
    m_showTranscription = false;
    if (m_isRecordingShortcut)
        cancelShortcutRecording(); // a recording left running would swallow every key
    stopMonitoring();
    m_dictation.hidePanel();
    updateView();
}

void VoicePractice::startMonitoring()
{
    qCInfo(lcPractice) << "startMonitoring() called - OnboardingStep4";
    // The shortcut is sent again on each start, so a shortcut saved since the last start takes
    // effect.
    m_dictation.setVoiceShortcut(m_currentShortcut);
    m_dictation.startMonitoring();
}

void VoicePractice::stopMonitoring()
{
    qCInfo(lcPractice) << "stopMonitoring() called - OnboardingStep4";
    m_dictation.stopMonitoring();
}

void VoicePractice::setKeyPressed(bool pressed)
{
    // Because repeated values return early, "Voice Mode Started" is captured once per press.
    if (m_isKeyPressed == pressed)
        return;
    m_isKeyPressed = pressed;
    if (pressed) {
        m_analytics->capture(QStringLiteral("Onboarding - Voice Mode Started"));
    }
    updateView();
}

// Each text on the card as it comes, while the page is the current one.
void VoicePractice::showTranscript(const QString& transcript)
{
    qCInfo(lcPractice).noquote() << "New transcript in Step4:" << transcript.size()
                                 << "characters, isActive:" << (isActive() ? "true" : "false");
    // Empty texts, and texts that arrive while another page is current, are not displayed;
    // onTranscript still counts them as completion.
    if (transcript.isEmpty() || !isActive())
        return;
    m_currentText = transcript;
    m_showTranscription = true;
    // Restarting the timer here keeps the card up while texts keep coming.
    m_cardHide->start(Timings::current().practiceTranscriptCardMs);
    updateView();
}

void VoicePractice::onTranscript(const QString& transcript, bool repeated)
{
    showTranscript(transcript);
    if (repeated)
        return; // counted already
    // Any text completes the practice, one word included; also one that comes after the page
    // was left (the key was let go just before).
    m_analytics->capture(QStringLiteral("Onboarding - Voice Transcription Completed"));
    m_hasCompletedTask = true;
    // A success clears the failed state, which swaps Skip for Next. The showNotice call also
    // refreshes the view.
    m_failed = false;
    showNotice(QString());
}

void VoicePractice::showNotice(const QString& message)
{
    // Only a non-empty message sets m_failed. Clearing the notice leaves it set, so only a
    // transcript resets it.
    if (!message.isEmpty())
        m_failed = true;
    PracticeWidgets::showNotice(m_notice, message);
    updateView();
}

void VoicePractice::startShortcutRecording()
{
    qCInfo(lcPractice) << "Practice voice shortcut recording started";
    // The flag is set before updateView so that the recording block replaces the shortcut block.
    m_isRecordingShortcut = true;
    // The hold key may be what the user records: it must not dictate meanwhile.
    m_dictation.stopMonitoring();
    updateView();
    m_recorder->startRecording();
}

void VoicePractice::cancelShortcutRecording()
{
    if (!m_isRecordingShortcut)
        return;
    m_isRecordingShortcut = false; // first: the recorder reports its own cancel back here
    qCInfo(lcPractice) << "Practice voice shortcut recording ended, the shortcut kept";
    m_recorder->cancelRecording();
    // Shows the kept shortcut in the recorder's field again.
    m_recorder->setSymbols(m_currentShortcut);
    // Monitoring resumes only on the current page. The shortcut is not re-sent because it did not
    // change.
    if (isActive())
        m_dictation.startMonitoring();
    updateView();
    // Focus goes back to the Change button, which is visible again, so keyboard focus does not
    // stay on a hidden widget.
    m_change->setFocus(Qt::OtherFocusReason);
}

void VoicePractice::saveVoiceShortcut(const QStringList& symbols)
{
    m_isRecordingShortcut = false;
    // There are three outcomes. The Fn array resets to the hold key; two or more symbols are saved
    // as the new shortcut; anything shorter keeps the old shortcut and only resumes monitoring.
    if (ShortcutSymbols::isFnArray(symbols)) {
        resetToHoldKey();
    } else if (symbols.size() >= 2) {
        qCInfo(lcPractice).noquote() << "DEBUG - About to save shortcut to UserDefaults:"
                                     << symbols.join(QLatin1Char(' '));
        // The page's copy and the stored value are set together, so the page, the dictation and
        // the settings agree.
        m_currentShortcut = symbols;
        m_defaults.setStringArray(SettingsKeys::voiceShortcut, symbols);
        const std::optional<QStringList> saved = m_defaults.stringArray(SettingsKeys::voiceShortcut);
        qCInfo(lcPractice).noquote() << "DEBUG - Immediately verified saved shortcut:"
                                     << (saved ? saved->join(QLatin1Char(' ')) : QStringLiteral("nil"));
        // A new shortcut ends any held state and hides the card, then restarts monitoring with
        // that shortcut. The transcript is cleared so the next card starts empty.
        setKeyPressed(false);
        m_showTranscription = false;
        if (isActive())
            startMonitoring();
        m_dictation.hidePanel();
        m_dictation.clearTranscript();
    } else if (isActive()) {
        m_dictation.startMonitoring();
    }
    updateView();
    m_change->setFocus(Qt::OtherFocusReason);
}

void VoicePractice::resetToHoldKey()
{
    // Removes the stored key and sets the page's own copy to Fn alone; startMonitoring then sends
    // that copy to the dictation.
    m_defaults.remove(SettingsKeys::voiceShortcut);
    m_currentShortcut = {ShortcutSymbols::Fn};
    if (isActive())
        startMonitoring();
    updateView();
}

void VoicePractice::updateView()
{
    const bool fn = ShortcutSymbols::isFnArray(m_currentShortcut);
    // With Fn alone there is nothing to reset to, so the reset button hides; it also hides while
    // recording.
    m_reset->setVisible(!fn && !m_isRecordingShortcut);
    m_subtitle->setText(m_isRecordingShortcut
            ? QStringLiteral("Press your shortcut keys")
            : QStringLiteral("Press and hold %1 to activate Quillo Voice")
                  .arg(PracticeShortcuts::keycapLabels(m_currentShortcut, holdKeyName()).join(QStringLiteral(" + "))));
    m_shortcutBlock->setVisible(!m_isRecordingShortcut);
    m_recordingBlock->setVisible(m_isRecordingShortcut);
    // Toggles the dot only when its state differs, so a running pulse is not restarted on every
    // refresh.
    if (m_dot->isPulsing() != m_isRecordingShortcut)
        m_dot->setPulsing(m_isRecordingShortcut);
    // A held key gives 80 × 11 / 10 = 88 px; the integer arithmetic stays exact for this size.
    const int size = m_isKeyPressed ? kKeycapSize * 11 / 10 : kKeycapSize;
    PracticeWidgets::fillKeycaps(m_keycaps, PracticeShortcuts::keycapLabels(m_currentShortcut, holdKeyName()), size,
        m_isKeyPressed, false);

    // The recorder and its hint need the room while a shortcut is recorded.
    const bool showCard = isActive() && !m_isRecordingShortcut && (m_isKeyPressed || m_showTranscription);
    // The card's texts are set even while it is hidden, so its accessible name stays current: the
    // transcript while one is shown, otherwise the sample sentence to read.
    if (m_showTranscription) {
        m_cardTitle->setText(QStringLiteral("Your transcription:"));
        m_cardText->setText(m_currentText);
    } else {
        m_cardTitle->setText(QStringLiteral("Keep holding and speak:"));
        m_cardText->setText(sampleSentence);
    }
    m_card->setAccessibleName(m_cardTitle->text() + QLatin1Char(' ') + m_cardText->text());
    m_card->setVisible(showCard);
    // The card and the heading with its subtitle exclude each other; exactly one of them shows.
    m_heading->setVisible(!showCard);
    m_subtitle->setVisible(!showCard);

    // Next shows after completion. Before that, the disabled prompt shows until a failure, and
    // then Skip shows. None of the three shows while recording.
    m_next->setVisible(!m_isRecordingShortcut && m_hasCompletedTask);
    m_tryFirst->setVisible(!m_isRecordingShortcut && !m_hasCompletedTask && !m_failed);
    m_skip->setVisible(!m_isRecordingShortcut && !m_hasCompletedTask && m_failed);
}
