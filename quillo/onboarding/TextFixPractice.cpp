/*
 * Runs the text-fix practice page. A PracticeTextView holds a sample sentence, and while the page
 * is active a LocalKeyMonitor passes each key to handleShortcutKey; a matching prompt shortcut
 * over a focused selection asks PracticeFixRoad to open its picker at the spot pickerGeometry
 * computes. The page's state is three flags plus the current selection; every handler changes them
 * and then calls updateView, which derives all row visibility and texts from them. Keycap pulsing
 * is a chain of single-shot timers stamped with m_pulseCycle, so starting a new chain ends the old
 * one.
 */
#include "TextFixPractice.h"

#include "Analytics.h"
#include "LocalKeyMonitor.h"
#include "Logging.h"
#include "OnboardingButton.h"
#include "PracticeFixRoad.h"
#include "PracticeShortcuts.h"
#include "PracticeWidgets.h"
#include "SettingsKeys.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "ViewKit.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

const QString TextFixPractice::sampleText = QStringLiteral("i wuold luv 2 scheduel a meting wit u 2 discus projct.");

namespace {
// Picker size and the gap kept from the selection and the screen edges; only pickerGeometry uses
// them.
constexpr int kPickerWidth = 280;
constexpr int kPickerHeight = 230;
constexpr int kEdgeMargin = 10;
} // namespace

TextFixPractice::TextFixPractice(PracticeFixRoad& fix, UserDefaults& defaults, Analytics* analytics, QWidget* parent)
    : OnboardingStepView(parent)
    , m_fix(fix)
    , m_defaults(defaults)
    , m_analytics(analytics ? analytics : &Analytics::shared())
{
    setAccessibleName(QStringLiteral("Text fix practice"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(20);

    m_title = PracticeWidgets::label(QStringLiteral("Let's try fixing some text"), ViewKit::fontTitle(), Qt::white,
        this);
    layout->addWidget(m_title);

    m_guidanceRow = new QWidget(this);
    auto* guidance = new QHBoxLayout(m_guidanceRow);
    guidance->setContentsMargins(0, 0, 0, 10);
    guidance->setSpacing(6);
    guidance->addStretch();
    m_mark = new TaskMark(m_guidanceRow);
    guidance->addWidget(m_mark);
    m_guidance = PracticeWidgets::label(QString(), ViewKit::systemFont(20, QFont::Medium), Qt::white, m_guidanceRow);
    m_guidance->setWordWrap(false);
    guidance->addWidget(m_guidance);
    m_keycaps = new QHBoxLayout;
    m_keycaps->setSpacing(0);
    guidance->addLayout(m_keycaps);
    guidance->addStretch();
    layout->addWidget(m_guidanceRow);

    m_box = new PracticeTextView(this);
    m_box->setText(sampleText);
    auto* frame = new PracticeBoxFrame(m_box, this);
    frame->setMinimumHeight(50);
    frame->setMaximumHeight(100);
    frame->setFixedHeight(100);
    layout->addWidget(frame);

    m_successRow = new QWidget(this);
    auto* success = new QHBoxLayout(m_successRow);
    success->setContentsMargins(0, 0, 0, 0);
    success->setSpacing(8);
    success->addStretch();
    auto* done = new TaskMark(m_successRow);
    done->setDone(true);
    success->addWidget(done);
    m_success = PracticeWidgets::label(QStringLiteral("Success! Go to Voice playground!"),
        ViewKit::systemFont(16, QFont::Medium), Qt::white, m_successRow);
    m_success->setWordWrap(false);
    m_success->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 128); border-radius: 6px; "
                                            "padding: 4px 8px; }"));
    success->addWidget(m_success);
    success->addStretch();
    layout->addWidget(m_successRow);

    m_notice = PracticeWidgets::noticeLine(this);
    layout->addWidget(m_notice);

    layout->addStretch();
    m_next = new OnboardingButton(QStringLiteral("Next"), QString(), QColor(255, 255, 255, 26), this);
    m_next->setAccessibleName(QStringLiteral("Next"));
    connect(m_next, &OnboardingButton::clicked, this, [this] { moveToNextStep(); });
    layout->addWidget(m_next);

    // The monitor's callback reports whether the key was consumed. handleShortcutKey returns true
    // only once it has taken the shortcut, so every other key is left unconsumed.
    m_monitor = new LocalKeyMonitor([this](const LocalKeyEvent& event) { return handleShortcutKey(event); }, this);

    connect(m_box, &PracticeTextView::textEdited, this, &TextFixPractice::onTextChanged);
    connect(m_box, &PracticeTextView::selectedRangeChanged, this, [this] {
        // Gaining a selection restarts the keycap pulse with the current shortcut. Losing it hides
        // the keys, and the pending timer chain stops re-arming because hasSelection() is then
        // false.
        if (hasSelection())
            refreshShortcutKeys();
        else
            setShowingKeyAnimation(false);
        updateView();
    });
    // The shortcut may be changed elsewhere (the settings window) while the page shows it.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::customShortcut)
            refreshShortcutKeys();
    });
    connect(&m_fix, &PracticeFixRoad::notice, this, [this](const QString& notice) {
        // Notices from the fix are dropped while another page is current.
        if (isActive())
            showNotice(notice);
    });
    // Opening the picker clears any notice left from an earlier failed fix.
    connect(&m_fix, &PracticeFixRoad::pickerOpened, this, [this] { showNotice(QString()); });
    // Reads the saved shortcut once before the page is first shown, so the keycaps are right from
    // the start.
    refreshShortcutKeys();
    updateView();
}

TextFixPractice::~TextFixPractice() = default;

bool TextFixPractice::isListening() const { return m_monitor->isRunning(); }

bool TextFixPractice::hasSelection() const
{
    const std::optional<PracticeRange> range = m_box->selectedRange();
    // An empty optional and a zero-length range (just a caret) both count as no selection.
    return range && range->length > 0;
}

QRect TextFixPractice::pickerGeometry(const QRect& selection, const QRect& screen)
{
    // Centres the picker on the selection, then clamps it. right() + 1 is the exclusive right
    // edge, because QRect::right() is left + width - 1. For a 1440 × 900 screen at 0,0 and a
    // selection at x 100 with width 200: 100 + 100 - 140 = 60, which lies inside [10, 1150], so x
    // = 60.
    const int x = qMax(screen.left() + kEdgeMargin,
        qMin(screen.right() + 1 - kPickerWidth - kEdgeMargin,
            selection.left() + selection.width() / 2 - kPickerWidth / 2));
    // Places the picker above the selection with a 10 px gap, but not above the screen's top
    // margin. A selection top of 500 gives 500 - 10 - 230 = 260; a top of 100 gives -140, which is
    // clamped to 10, and the picker then overlaps the selection.
    const int y = qMax(screen.top() + kEdgeMargin, selection.top() - kEdgeMargin - kPickerHeight);
    return QRect(x, y, kPickerWidth, kPickerHeight);
}

void TextFixPractice::activeChanged(bool active)
{
    // Stopping on both paths means every start() follows a stop().
    m_monitor->stop();
    if (!active) {
        // Leaving keeps the text and the progress; only the selection and the focus go.
        const std::optional<PracticeRange> range = m_box->selectedRange();
        // Collapses the selection to a caret at its end, so the text and the caret position
        // survive the visit.
        if (range)
            m_box->select({range->location + range->length, 0});
        m_box->setFocusRequested(false);
        m_box->clearFocus();
        setShowingKeyAnimation(false);
        return;
    }
    // Re-reads the shortcut on each activation, because it may have changed while another page was
    // current.
    m_monitor->start();
    refreshShortcutKeys();
    // Focus is requested after a delay. The check drops the request if the page was left in the
    // meantime.
    QTimer::singleShot(Timings::current().practiceFocusDelayMs, this, [this] {
        if (isActive())
            m_box->setFocusRequested(true);
    });
}

void TextFixPractice::refreshShortcutKeys()
{
    // Read from the defaults each time, so a shortcut changed in the settings shows at once. The
    // pulse restarts only if words are selected.
    m_animatedKeys = PracticeShortcuts::promptShortcut(m_defaults);
    updateView();
    if (hasSelection())
        pulseShortcutKeys();
}

void TextFixPractice::pulseShortcutKeys()
{
    // Incrementing first invalidates the pending timers of any earlier chain, even when the page
    // is inactive and no new chain starts.
    const int cycle = ++m_pulseCycle;
    if (!isActive())
        return;
    setShowingKeyAnimation(true);
    const Timings& timings = Timings::current();
    // One cycle shows the keys for the on-time, hides them for the off-time, then starts the next
    // cycle if the selection is still there. Each callback returns early once a newer cycle has
    // begun.
    QTimer::singleShot(timings.practiceKeyPulseOnMs, this, [this, cycle] {
        if (cycle != m_pulseCycle)
            return;
        setShowingKeyAnimation(false);
        QTimer::singleShot(Timings::current().practiceKeyPulseOffMs, this, [this, cycle] {
            if (cycle == m_pulseCycle && hasSelection())
                pulseShortcutKeys();
        });
    });
}

void TextFixPractice::setShowingKeyAnimation(bool showing)
{
    // Skips updateView when the state does not change.
    if (m_isShowingKeyAnimation == showing)
        return;
    m_isShowingKeyAnimation = showing;
    updateView();
}

bool TextFixPractice::handleShortcutKey(const LocalKeyEvent& event)
{
    // Only first presses count. Key-ups and auto-repeats of a held shortcut are left unconsumed,
    // so holding the keys opens the picker once.
    if (event.type != LocalKeyEvent::Type::KeyDown || event.isAutoRepeat)
        return false;
    if (!PracticeShortcuts::matchesPromptShortcut(event, PracticeShortcuts::promptShortcut(m_defaults)))
        return false;
    if (m_fix.isPickerOpen()) {
        // The key goes on to the picker (or the box) as any other key would.
        qCInfo(lcPractice) << "Window is already present.";
        return false;
    }
    qCInfo(lcPractice) << "Prompt shortcut pressed on the text fix practice";
    // Pressing the shortcut completes the task whether or not openPicker finds a focused
    // selection, and the key is consumed in both cases.
    m_hasCompletedTask = true;
    updateView();
    openPicker();
    return true;
}

void TextFixPractice::openPicker()
{
    const std::optional<PracticeRange> range = m_box->selectedRange();
    // Nothing opens without a range or when the box lacks focus. A caret-only range of length 0
    // still passes this check.
    if (!range || !m_box->hasFocus())
        return;
    // Falls back to the primary screen when the box reports none, and gives up if there is no
    // screen at all.
    QScreen* screen = m_box->screen() ? m_box->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect geometry = pickerGeometry(m_box->selectionGlobalRect(), screen->geometry());
    m_fix.openPicker(m_box, m_box->textIn(*range), range, geometry);
}

void TextFixPractice::onTextChanged()
{
    // Any textEdited signal shows the success row and clears the notice, even before the shortcut
    // was used.
    m_showCompletionMark = true;
    showNotice(QString());
    updateView();
    // The completion event is captured on every edit made after the shortcut was pressed, not only
    // on the first.
    if (m_hasCompletedTask)
        m_analytics->capture(QStringLiteral("Onboarding - Shortcut Test Completed"));
}

void TextFixPractice::showNotice(const QString& notice)
{
    // An empty notice clears the line; a non-empty one gets the retry hint appended.
    m_notice->setMessage(notice.isEmpty() ? QString()
                                          : notice
                + QStringLiteral(" Select the words and press the shortcut to "
                                 "try again, or go on with Next."));
}

void TextFixPractice::updateView()
{
    const bool selection = hasSelection();
    // Once the task is complete, the guidance row stays hidden and the success row shows, even
    // without an edit.
    m_guidanceRow->setVisible(!m_hasCompletedTask);
    m_guidance->setText(selection ? QStringLiteral("Now Press ") : QStringLiteral("Select the text below"));
    // Keycaps are filled at size 30 only while text is selected; otherwise an empty list is
    // passed.
    PracticeWidgets::fillKeycaps(m_keycaps,
        selection ? PracticeShortcuts::keycapLabels(m_animatedKeys, QString()) : QStringList(), 30,
        m_isShowingKeyAnimation, true);
    // Screen readers hear the keycap labels joined with '+' after "Now Press ", or else the plain
    // guidance text.
    m_guidanceRow->setAccessibleName(selection
            ? QStringLiteral("Now Press ") + PracticeShortcuts::keycapLabels(m_animatedKeys, QString()).join('+')
            : m_guidance->text());
    m_successRow->setVisible(m_showCompletionMark || m_hasCompletedTask);
    m_next->setVisible(m_hasCompletedTask);
    // Only hides an empty notice; this method never makes the line visible.
    if (m_notice->text().isEmpty())
        m_notice->setVisible(false);
}
