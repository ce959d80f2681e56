/*
 * Shows and records the prompt shortcut, which is kept as a symbol array under
 * SettingsKeys::customShortcut. The constructor checks the stored array and builds two screens in
 * a stacked layout: index 0 shows the current keycaps with Change and Next, and index 1 is the
 * recording screen. startRecording suspends the registry's grabs and installs an application-wide
 * event filter. eventFilter passes each key press that is not an auto-repeat to handleKeyPress,
 * which either shows a refusal and keeps recording or stores the new array and calls
 * stopRecording. stopRecording reverses what startRecording did, and m_recording guards both, so
 * each runs once per recording.
 */
#include "PromptShortcutStep.h"

#include "Announcement.h"
#include "KeyboardButton.h"
#include "Logging.h"
#include "OnboardingButton.h"
#include "RecordedShortcut.h"
#include "SettingsKeys.h"
#include "ShortcutRegistry.h"
#include "ShortcutSymbols.h"
#include "ShortcutsController.h"
#include "StepWidgets.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "FocusRings.h"
#include "ViewKit.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

// The fallback written to settings whenever the stored value is missing, empty or cannot be read
// as a shortcut.
const QStringList kDefaultShortcut = {QStringLiteral("⌥"), QStringLiteral("J")};

// The combination "customShortcut" gives the prompt picker, read as the shell reads it.
std::optional<Shortcut> promptShortcut(const QStringList& symbols)
{
    // No key from the walk, as with an array of modifiers alone, gives nothing, and callers then
    // treat the array as unusable.
    const ShortcutSymbols::TableWalk walk = ShortcutSymbols::walkPromptPickerArray(symbols);
    if (!walk.key)
        return std::nullopt;
    return Shortcut(*walk.key, walk.modifiers);
}

} // namespace

// The shortcut's keycaps, one control: a click or Space starts a recording.
class KeycapRow : public QAbstractButton {
public:
    explicit KeycapRow(QWidget* parent)
        : QAbstractButton(parent)
    {
        // Strong focus makes the row a Tab stop, and it draws its own focus ring in paintEvent.
        setFocusPolicy(Qt::StrongFocus);
        FocusRings::paintsOwnRing(this);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(12);
        // setKeys fixes the height; only the width follows the layout.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setKeys(const QStringList& labels, bool recording)
    {
        // Unchanged labels and state return early, so repeated calls from showKeys do not rebuild
        // the keycaps.
        if (labels == m_labels && recording == m_recording)
            return;
        m_labels = labels;
        m_recording = recording;
        QLayoutItem* item;
        while ((item = layout()->takeAt(0))) {
            delete item->widget();
            delete item;
        }
        for (const QString& label : labels) {
            auto* key = new KeyboardButton(80, 80, true, label, recording, this);
            // The keycaps let mouse events pass through, so a click anywhere on the row reaches
            // the button and emits clicked.
            key->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (recording) { // the example keycaps of the recording screen
                auto* faded = new QGraphicsOpacityEffect(key);
                faded->setOpacity(0.3);
                key->setGraphicsEffect(faded);
            }
            layout()->addWidget(key);
        }
        // 92 is an 80 px keycap plus the 6 px top and bottom margins; an empty row shrinks to 12
        // px.
        setFixedHeight(labels.isEmpty() ? 12 : 92);
        updateGeometry();
    }
    QStringList labels() const { return m_labels; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Only the focus ring is painted here; the keycaps paint themselves.
        if (!hasFocus())
            return;
        QPainter painter(this);
        ViewKit::paintFocusRing(painter, rect(), 12);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

private:
    QStringList m_labels;
    bool m_recording = false;
};

PromptShortcutStep::PromptShortcutStep(ShortcutRegistry& registry, UserDefaults& defaults, QWidget* parent)
    : OnboardingStepView(parent)
    , m_registry(registry)
    , m_defaults(defaults)
{
    // An unusable stored value becomes the default at once: the shell applies what is stored.
    const std::optional<QStringList> stored = defaults.stringArray(SettingsKeys::customShortcut);
    // A stored array is kept only when it is present, non-empty and promptShortcut reads a key
    // from it; otherwise the default is used and also written back.
    if (stored && !stored->isEmpty() && promptShortcut(*stored)) {
        m_keys = *stored;
    } else {
        m_keys = kDefaultShortcut;
        defaults.setStringArray(SettingsKeys::customShortcut, m_keys);
    }

    // Idle screen.
    auto* idle = new QWidget(this);
    m_keycaps = new KeycapRow(idle);
    m_title = StepWidgets::title(idle);
    m_title->setText(tr("Set Your Prompt Shortcut"));
    m_subtitle = StepWidgets::subtitle(idle);
    m_subtitle->setText(tr("Perfect! Your shortcut is ready to fix text anywhere"));
    m_change = StepWidgets::button(tr("Change"), idle);
    m_change->setAccessibleName(tr("Change the prompt shortcut"));
    m_next = StepWidgets::button(tr("Next"), idle);
    auto* idleButtons = new QHBoxLayout;
    idleButtons->setSpacing(16);
    idleButtons->addWidget(m_change);
    idleButtons->addWidget(m_next);
    auto* idleLayout = new QVBoxLayout(idle);
    idleLayout->setContentsMargins(0, 0, 0, 0);
    idleLayout->setSpacing(0);
    idleLayout->addStretch(1);
    idleLayout->addWidget(m_keycaps, 0, Qt::AlignHCenter);
    idleLayout->addSpacing(40);
    idleLayout->addWidget(m_title);
    idleLayout->addWidget(m_subtitle);
    idleLayout->addStretch(1);
    idleLayout->addLayout(idleButtons);

    // Recording screen.
    auto* recording = new QWidget(this);
    m_prompt = StepWidgets::subtitle(recording);
    m_prompt->setText(tr("Record your own shortcut\nFor example"));
    // The example row is never a Tab stop and only echoes what is pressed; startRecording and
    // handleKeyPress find it by its object name.
    auto* example = new KeycapRow(recording);
    example->setObjectName(QStringLiteral("exampleKeys"));
    example->setFocusPolicy(Qt::NoFocus);
    example->setAccessibleName(tr("Keys pressed so far"));
    m_dot = new RecordingDot(recording);
    QHBoxLayout* indicator = StepWidgets::recordingIndicator(m_dot, recording);
    m_live = StepWidgets::explanation(recording);
    m_live->setObjectName(QStringLiteral("liveKeys"));
    m_hint = StepWidgets::explanation(recording);
    m_hint->setObjectName(QStringLiteral("shortcutHint"));
    // The hint shows in red and stays hidden until a combination is refused.
    m_hint->setStyleSheet(QStringLiteral("color: #FF6961;"));
    m_hint->hide();
    m_cancel = StepWidgets::button(tr("Cancel"), recording);
    m_cancel->setAccessibleName(tr("Cancel recording"));
    auto* recordingLayout = new QVBoxLayout(recording);
    recordingLayout->setContentsMargins(0, 0, 0, 0);
    recordingLayout->setSpacing(20);
    recordingLayout->addStretch(1);
    recordingLayout->addWidget(m_prompt);
    recordingLayout->addWidget(example, 0, Qt::AlignHCenter);
    recordingLayout->addLayout(indicator);
    recordingLayout->addWidget(m_live);
    recordingLayout->addWidget(m_hint);
    recordingLayout->addStretch(1);
    recordingLayout->addWidget(m_cancel);

    // The order of adding sets the indexes that startRecording (1) and stopRecording (0) switch
    // to.
    m_screens = new QStackedLayout(this);
    m_screens->addWidget(idle);
    m_screens->addWidget(recording);
    // The page opens on its main action, as every page does: Return moves on, it never starts
    // recording over the shortcut the user has.
    setFocusProxy(m_next);

    // Both the keycaps and Change start a recording; startRecording ignores a second call while
    // one is running.
    connect(m_keycaps, &QAbstractButton::clicked, this, &PromptShortcutStep::startRecording);
    connect(m_change, &QAbstractButton::clicked, this, &PromptShortcutStep::startRecording);
    connect(m_next, &QAbstractButton::clicked, this, [this] { moveToNextStep(); });
    connect(m_cancel, &QAbstractButton::clicked, this, &PromptShortcutStep::stopRecording);
    // Fills the keycaps and subtitle from m_keys before the page is first shown.
    showKeys();
}

// If the page is destroyed mid-recording, this resumes the registry's grabs and removes the
// application filter; outside a recording it does nothing.
PromptShortcutStep::~PromptShortcutStep() { stopRecording(); }

// The labels come from the idle keycap row, so they match what is drawn.
QStringList PromptShortcutStep::keycapLabels() const { return m_keycaps->labels(); }

// The modifiers held once this event is through: X reports a modifier's own press or release
// with the state from before it.
static Qt::KeyboardModifiers heldAfter(const QKeyEvent& event)
{
    Qt::KeyboardModifiers own;
    switch (event.key()) {
    case Qt::Key_Control:
        own = Qt::ControlModifier;
        break;
    case Qt::Key_Alt:
        own = Qt::AltModifier;
        break;
    case Qt::Key_Shift:
        own = Qt::ShiftModifier;
        break;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        own = Qt::MetaModifier;
        break;
    default:
        break;
    }
    // Example: pressing Control with nothing held reports no modifiers, and the press adds
    // Control; releasing Shift while Shift and Control are held reports both, and the release
    // removes Shift, leaving Control.
    return event.type() == QEvent::KeyPress ? event.modifiers() | own : event.modifiers() & ~own;
}

// While the hint is hidden this returns an empty string, so an earlier, hidden refusal is not
// reported.
QString PromptShortcutStep::hintText() const { return m_hint->isHidden() ? QString() : m_hint->text(); }

QString PromptShortcutStep::liveText() const { return m_live->text(); }

void PromptShortcutStep::activeChanged(bool active)
{
    // A recording belongs to the page on screen: leaving ends it, keeping the shortcut as it was.
    if (!active)
        stopRecording();
    else
        showKeys();
}

void PromptShortcutStep::startRecording()
{
    // A second start would suspend the grabs and install the filter twice.
    if (m_recording)
        return;
    qCInfo(lcShortcuts) << "startRecording() called - OnboardingStep2";
    m_recording = true;
    // The old shortcuts must not fire (or swallow the keys) while the new one is pressed.
    m_registry.suspendGrabs();
    // Installed on the application, the filter sees key events for every widget, not only for this
    // page.
    qApp->installEventFilter(this);
    // The example row starts empty, at its 12 px height.
    findChild<KeycapRow*>(QStringLiteral("exampleKeys"))->setKeys({}, true);
    m_live->setText(tr("Press your shortcut keys (Esc cancels)"));
    m_hint->hide();
    m_dot->setPulsing(true);
    m_screens->setCurrentIndex(1);
    // Focus moves to Cancel on the screen now shown, away from the hidden idle buttons.
    m_cancel->setFocus(Qt::OtherFocusReason);
}

void PromptShortcutStep::stopRecording()
{
    // Without a recording this returns at once, so activeChanged and the destructor can call it in
    // any state.
    if (!m_recording)
        return;
    qCInfo(lcShortcuts) << "stopRecording() called - OnboardingStep2";
    m_recording = false;
    qApp->removeEventFilter(this);
    m_registry.resumeGrabs();
    m_dot->setPulsing(false);
    m_screens->setCurrentIndex(0);
    // showKeys rereads m_keys, which handleKeyPress may have just replaced.
    showKeys();
    m_change->setFocus(Qt::OtherFocusReason);
}

bool PromptShortcutStep::eventFilter(QObject* watched, QEvent* event)
{
    // Outside a recording, events pass on untouched.
    if (!m_recording)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: // no application shortcut or Tab takes the keys being recorded
        // Accepting ShortcutOverride makes Qt deliver the combination as an ordinary key press
        // instead of firing a shortcut.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeats are dropped but still consumed, so a held key counts once.
        if (!key->isAutoRepeat())
            handleKeyPress(*key);
        return true;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // A modifier release rewrites the live line with the modifiers still held, unless a
        // refusal is showing; every release is consumed.
        if (RecordedShortcut::isModifierKey(key->key()) && m_hint->isHidden())
            m_live->setText(RecordedShortcut::heldModifiersText(heldAfter(*key)));
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void PromptShortcutStep::handleKeyPress(const QKeyEvent& event)
{
    qCDebug(lcShortcuts) << "handleKeyEvent() called - OnboardingStep2"; // never which key: it may be typing
    auto* example = findChild<KeycapRow*>(QStringLiteral("exampleKeys"));
    // While the press so far is only modifiers, no shortcut comes back: the live line shows them,
    // and up to three become example keycaps once every "…" part is dropped.
    const std::optional<Shortcut> pressed = RecordedShortcut::fromKeyPress(event);
    if (!pressed) {
        const QString held = RecordedShortcut::heldModifiersText(heldAfter(event));
        m_live->setText(held);
        QStringList parts = held.split(QLatin1Char('+'), Qt::SkipEmptyParts);
        parts.removeAll(QStringLiteral("…"));
        example->setKeys(parts.mid(0, 3), true);
        return;
    }
    // Esc alone cancels; with a modifier, such as Ctrl+Esc, it goes through the checks like any
    // other combination.
    if (!pressed->modifiers && event.key() == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    const QString shown = ShortcutSymbols::displayText(*pressed);
    // If the display text is empty, the key's name is shown instead.
    m_live->setText(shown.isEmpty() ? ShortcutSymbols::keyName(pressed->key) : shown);
    example->setKeys(ShortcutSymbols::displayParts(*pressed).mid(0, 3), true);

    // The checks run in order and the first non-empty reason wins: the recorders' shared refusal,
    // then the prompt picker's own, then a combination another program holds.
    QString why = RecordedShortcut::refusal(*pressed, ShortcutName::popupFixer, &m_registry, &m_defaults);
    if (why.isEmpty())
        why = RecordedShortcut::promptPickerRefusal(*pressed);
    if (why.isEmpty() && m_registry.isHeldElsewhere(*pressed))
        why = tr("Another program already uses %1. Choose another shortcut.").arg(shown);
    if (!why.isEmpty()) {
        // A refusal leaves the recording running, so the user can press another combination.
        showHint(why);
        return;
    }
    // Only an accepted combination is stored, and it is stored before stopRecording so that
    // showKeys shows it.
    m_keys = ShortcutSymbols::shortcutToArray(*pressed);
    m_defaults.setStringArray(SettingsKeys::customShortcut, m_keys);
    qCInfo(lcShortcuts) << "prompt shortcut recorded," << m_keys.size() << "symbols";
    stopRecording();
}

void PromptShortcutStep::showHint(const QString& text)
{
    m_hint->setText(text);
    m_hint->show();
    // The refusal appears without moving the focus, so it is announced for screen readers to
    // speak.
    Announcement::announce(m_hint, text);
}

void PromptShortcutStep::showKeys()
{
    const std::optional<Shortcut> current = promptShortcut(m_keys);
    // An unreadable m_keys gives no keycaps and leaves the shortcut's name blank in the accessible
    // name.
    const QStringList labels = current ? ShortcutSymbols::displayParts(*current) : QStringList();
    m_keycaps->setKeys(labels, false);
    const QString text = current ? ShortcutSymbols::displayText(*current) : QString();
    m_keycaps->setAccessibleName(tr("Prompt shortcut: %1. Press to record another").arg(text));
    // A stored combination that another program took since cannot open the picker: say so here.
    if (!m_recording && isActive() && current && m_registry.isHeldElsewhere(*current))
        m_subtitle->setText(tr("Another program already uses %1. Press Change to pick another shortcut.").arg(text));
    else
        m_subtitle->setText(tr("Perfect! Your shortcut is ready to fix text anywhere"));
}
