#include "FinalPractice.h"

#include "Analytics.h"
#include "ListeningCard.h"
#include "Logging.h"
#include "OnboardingButton.h"
#include "PracticeDictation.h"
#include "PracticeFixRoad.h"
#include "PracticeShortcuts.h"
#include "PracticeTextView.h"
#include "PracticeWidgets.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "ViewKit.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <utility>
#include <QVBoxLayout>

const QString FinalPractice::textToDictate = QStringLiteral(
    "I wanted to follow up on our discussion from last week's meeting.");

namespace {
// The prompt named in the instruction ("to summarize the selected text").
const QString kSuggestedPrompt = QStringLiteral("Summarize");
// A line of the box's text with its margins.
constexpr int kBoxMinimumHeight = 64;
} // namespace

FinalPractice::FinalPractice(PracticeFixRoad& fix, PracticeDictation& dictation, const PracticeVoice& voice,
    UserDefaults& defaults, Analytics* analytics, QWidget* parent)
    : OnboardingStepView(parent)
    , m_fix(fix)
    , m_dictation(dictation)
    , m_voice(voice)
    , m_defaults(defaults)
    , m_analytics(analytics ? analytics : &Analytics::shared())
{
    setAccessibleName(QStringLiteral("Final practice"));
    // The stored voice shortcut whenever there is one, whatever the hold-key setting says.
    m_currentShortcut = PracticeShortcuts::voiceShortcut(m_defaults);
    m_promptShortcut = PracticeShortcuts::promptShortcut(m_defaults);

    connect(&m_dictation, &PracticeDictation::dictationStarted, this, [this] {
        m_dictationFailed = false;
        showNotice(QString());
    });
    connect(&m_dictation, &PracticeDictation::transcriptUpdated, this, &FinalPractice::showLiveText);
    connect(&m_dictation, &PracticeDictation::transcribed, this, &FinalPractice::onTranscript);
    connect(&m_dictation, &PracticeDictation::transcriptWithdrawn, this, &FinalPractice::restoreBox);
    connect(&m_dictation, &PracticeDictation::showingChanged, this, &FinalPractice::updateView);
    // The panel keeps showing the failure for a moment; the card goes at once, so the notice is read alone.
    connect(&m_dictation, &PracticeDictation::failed, this, [this](const QString& message) {
        m_dictationFailed = true;
        showNotice(message);
    });
    connect(&m_fix, &PracticeFixRoad::notice, this, [this](const QString& notice) {
        if (isActive())
            showNotice(notice);
    });
    // A fix that answered with the very text it was given changes nothing in the box, yet it worked.
    connect(&m_fix, &PracticeFixRoad::applied, this, [this] {
        if (isActive())
            onTextChanged();
    });
    m_dictation.setPageKeys([this](const LocalKeyEvent& event) { return handlePageKey(event); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(PracticeWidgets::label(QStringLiteral("Let's try it for real!"),
        ViewKit::systemFont(28, QFont::Bold), Qt::white, this));
    layout->addWidget(PracticeWidgets::label(QStringLiteral("Complete both tasks"), ViewKit::systemFont(16),
        QColor(255, 255, 255, 77), this));

    auto* task1 = new QHBoxLayout;
    task1->setSpacing(10);
    task1->addStretch();
    m_task1Mark = new TaskMark(this);
    task1->addWidget(m_task1Mark);
    m_task1Text = PracticeWidgets::label(QString(), ViewKit::systemFont(16, QFont::Medium), Qt::white, this);
    m_task1Text->setWordWrap(false);
    task1->addWidget(m_task1Text);
    task1->addStretch();
    layout->addLayout(task1);
    QLabel* sentence = PracticeWidgets::label(textToDictate, ViewKit::systemFont(16, QFont::DemiBold),
        PracticeWidgets::accent(), this);
    sentence->setStyleSheet(QStringLiteral("QLabel { background: rgba(125, 194, 112, 38); border-radius: 6px; "
                                           "padding: 8px; }"));
    layout->addWidget(sentence);

    m_task2 = new QWidget(this);
    auto* task2 = new QVBoxLayout(m_task2);
    task2->setContentsMargins(0, 0, 0, 0);
    task2->setSpacing(8);
    auto* task2Row = new QHBoxLayout;
    task2Row->setSpacing(10);
    m_task2Mark = new TaskMark(m_task2);
    task2Row->addWidget(m_task2Mark);
    m_task2Text = PracticeWidgets::label(QString(), ViewKit::systemFont(16, QFont::Medium), Qt::white, m_task2,
        Qt::AlignLeft | Qt::AlignVCenter);
    m_task2Text->setTextFormat(Qt::RichText); // wraps: a long shortcut name must not widen the page
    task2Row->addWidget(m_task2Text, 1);
    task2->addLayout(task2Row);
    m_box = new PracticeTextView(m_task2);
    auto* frame = new PracticeBoxFrame(m_box, m_task2);
    // The box takes the room left over; a notice and "Skip for now" below it take theirs from the
    // box, which stays whole down to a line of practice text.
    frame->setMinimumHeight(kBoxMinimumHeight);
    task2->addWidget(frame, 1);
    m_selectHint = PracticeWidgets::label(QStringLiteral("↑ Select some text above to continue ↑"),
        ViewKit::systemFont(14), QColor(255, 255, 255, 128), m_task2);
    task2->addWidget(m_selectHint);
    layout->addWidget(m_task2, 1);

    m_notice = PracticeWidgets::noticeLine(this);
    layout->addWidget(m_notice);
    layout->addStretch(0);

    auto* bottom = new QHBoxLayout;
    m_next = new OnboardingButton(QStringLiteral("Next"), QString(), QColor(255, 255, 255, 26), this);
    m_next->setAccessibleName(QStringLiteral("Next"));
    connect(m_next, &OnboardingButton::clicked, this, [this] { moveToNextStep(); });
    m_skip = new OnboardingButton(QStringLiteral("Skip for now"), QString(), QColor(255, 255, 255, 26), this);
    m_skip->setAccessibleName(QStringLiteral("Skip for now"));
    connect(m_skip, &OnboardingButton::clicked, this, [this] { moveToNextStep(); });
    bottom->addWidget(m_next);
    bottom->addWidget(m_skip);
    layout->addLayout(bottom);

    // The listening card floats in the middle of the page while the dictation records.
    m_listening = new ListeningCard(this);

    connect(m_box, &PracticeTextView::textEdited, this, [this] {
        if (!m_settingBox)
            onTextChanged();
    });
    connect(m_box, &PracticeTextView::selectedRangeChanged, this, &FinalPractice::updateView);
    updateView();
}

FinalPractice::~FinalPractice()
{
    m_dictation.stopMonitoring();
    m_dictation.setPageKeys({});
}

QString FinalPractice::holdKeyName() const { return ShortcutSymbols::holdKeyName(m_voice.holdKey); }

bool FinalPractice::isListening() const { return m_dictation.isMonitoring(); }

bool FinalPractice::showsListeningCard() const
{
    return m_dictation.isShowing() && m_showFloatingUI && !m_dictationFailed;
}

void FinalPractice::activeChanged(bool active)
{
    if (!active) {
        m_dictation.stopMonitoring();
        m_dictation.hidePanel();
        m_showFloatingUI = false;
        m_box->setFocusRequested(false);
        updateView();
        return;
    }
    m_currentShortcut = PracticeShortcuts::voiceShortcut(m_defaults);
    m_promptShortcut = PracticeShortcuts::promptShortcut(m_defaults);
    m_dictation.clearTranscript();
    m_dictation.setVoiceShortcut(m_currentShortcut);
    m_dictation.startMonitoring();
    m_box->setFocusRequested(true);
    QTimer::singleShot(Timings::current().practiceListeningCardMs, this, [this] {
        if (!isActive())
            return;
        m_showFloatingUI = true;
        updateView();
    });
    updateView();
}

// The prompt shortcut; the voice keys are the dictation's.
bool FinalPractice::handlePageKey(const LocalKeyEvent& event)
{
    if (event.type != LocalKeyEvent::Type::KeyDown || event.isAutoRepeat
        || !PracticeShortcuts::matchesPromptShortcut(event, m_promptShortcut))
        return false;
    m_showPromptGuidance = true;
    updateView();
    // After this key event is done with: the picker takes the focus. What is typed meanwhile is its.
    m_fix.holdKeys();
    QTimer::singleShot(0, this, &FinalPractice::showPromptPanel);
    return true;
}

void FinalPractice::showPromptPanel()
{
    // Centred across the main screen in its upper part, wherever the selection is.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!isActive() || !screen) {
        m_fix.giveKeysBack();
        return;
    }
    // Without a selection the whole practice text is fixed.
    const PracticeRange range = m_box->selectedRange().value_or(PracticeRange{0, int(m_box->text().size())});
    qCInfo(lcPractice) << "Prompt shortcut pressed on the final practice";
    m_fix.openPicker(m_box, m_box->textIn(range), range, pickerGeometry(screen->geometry()));
}

// What is heard so far stands in the box until the transcript comes.
void FinalPractice::showLiveText(const QString& text)
{
    if (text.isEmpty() || !isActive())
        return;
    if (!m_boxBeforeLive)
        m_boxBeforeLive = m_box->text();
    setBoxText(text);
    updateView();
}

void FinalPractice::onTranscript(const QString& transcript, bool repeated)
{
    // Once the page is left, or when it is the same result again, the box is as it was.
    if (!isActive() || repeated) {
        restoreBox();
        return;
    }
    const QString before = m_boxBeforeLive.value_or(m_box->text());
    m_boxBeforeLive.reset();
    m_hasCompletedDictation = true;
    m_failed = false;
    showNotice(QString());
    setBoxText(transcript);
    m_analytics->capture(QStringLiteral("Onboarding - Final Voice Test Completed"));
    if (transcript != before)
        onTextChanged();
    updateView();
}

void FinalPractice::restoreBox()
{
    if (!m_boxBeforeLive)
        return;
    setBoxText(*std::exchange(m_boxBeforeLive, std::nullopt));
    updateView();
}

void FinalPractice::setBoxText(const QString& text)
{
    m_settingBox = true;
    m_box->setText(text);
    m_settingBox = false;
}

void FinalPractice::onTextChanged()
{
    if (!m_showPromptGuidance || m_hasCompletedImprovement)
        return;
    m_hasCompletedImprovement = true;
    m_failed = false;
    showNotice(QString());
    m_analytics->capture(QStringLiteral("Onboarding - Final Shortcut Test Completed"));
    updateView();
}

void FinalPractice::showNotice(const QString& message)
{
    if (!message.isEmpty())
        m_failed = true;
    PracticeWidgets::showNotice(m_notice, message);
    updateView();
}

void FinalPractice::updateView()
{
    const QString voiceKey = ShortcutSymbols::isFnArray(m_currentShortcut)
        ? holdKeyName()
        : PracticeShortcuts::keycapLabels(m_currentShortcut, holdKeyName()).join(QStringLiteral(" + "));
    m_task1Text->setText(QStringLiteral("Hold %1 and dictate this text:").arg(voiceKey));
    // Larger while it is the task to do.
    m_task1Text->setFont(ViewKit::systemFont(m_hasCompletedDictation ? 16 : 18, QFont::Medium));
    m_task1Mark->setDone(m_hasCompletedDictation);

    m_task2->setVisible(m_hasCompletedDictation || m_boxBeforeLive);
    m_task2Mark->setDone(m_hasCompletedImprovement);
    const bool selection = m_box->selectedRange().has_value();
    const QString promptKey =
        PracticeShortcuts::keycapLabels(m_promptShortcut, holdKeyName()).join(QStringLiteral(" + "));
    m_task2Text->setText(selection
            ? QStringLiteral("Now press <span style=\"color:#7DC270\">%1</span> to %2 the selected text")
                  .arg(promptKey.toHtmlEscaped(), kSuggestedPrompt.toLower())
            : QStringLiteral("First, select some text below"));
    m_task2Text->setAccessibleName(m_task2Text->text().remove(QRegularExpression(QStringLiteral("<[^>]*>"))));
    m_selectHint->setVisible(!selection);

    m_next->setVisible(m_hasCompletedDictation && m_hasCompletedImprovement);
    m_skip->setVisible(m_failed && !(m_hasCompletedDictation && m_hasCompletedImprovement));

    const bool listening = isActive() && showsListeningCard();
    if (m_dictationFailed || !isActive())
        m_listening->hideNow();
    else
        m_listening->setWanted(listening);
    placeListeningCard();
}

// In the middle of the page, lifted above a notice it would cover: a notice is always readable.
void FinalPractice::placeListeningCard()
{
    const QSize size = m_listening->sizeHint();
    QRect card(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    if (m_notice->isVisible() && card.intersects(m_notice->geometry()))
        card.moveBottom(m_notice->geometry().top() - 1);
    m_listening->setGeometry(card);
}

QRect FinalPractice::pickerGeometry(const QRect& screen)
{
    constexpr int width = 280;
    constexpr int height = 230;
    return QRect(screen.x() + (screen.width() - width) / 2, screen.y() + int((screen.height() - height) * 0.1), width,
        height);
}

void FinalPractice::resizeEvent(QResizeEvent* event)
{
    OnboardingStepView::resizeEvent(event);
    updateView();
}
