/*
 * A widget that records a global shortcut: a button-like field showing the combination, a clear
 * button and a hint line for refusals. Clicking the field, or Space or Return while focused,
 * starts recording, which suspends the registry's grabs until it stops. Each key press is judged
 * by RecordedShortcut::refusal and then by the optional filter; one that passes goes through
 * commit(), which stores it in the registry, emits the signals and calls the change callback.
 * Escape, a second click or losing focus cancels; Backspace or Delete clears. With a registry the
 * recorder follows that name's changes and shows when its shortcut cannot work.
 */
#include "ShortcutRecorder.h"

#include "Announcement.h"
#include "RecordedShortcut.h"
#include "ShortcutRegistry.h"
#include "ShortcutSymbols.h"
#include "ShortcutsController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Room around the field for the application's focus ring, which rings the field.
constexpr int kRingRoom = 3;
} // namespace

// Without a registry the recorder holds only what setSymbols gives it and reports through its
// signals: no grabs are suspended and no availability is shown.
ShortcutRecorder::ShortcutRecorder(QWidget* parent)
    : QWidget(parent)
{
    build();
}

ShortcutRecorder::ShortcutRecorder(ShortcutRegistry* registry, const QString& name, ChangeCallback onChange,
    QWidget* parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_name(name)
    , m_onChange(std::move(onChange))
{
    build();
    if (!m_registry)
        return;
    // The field starts from the registry's shortcut for this name; with none the symbols stay
    // empty and the field reads "Record Shortcut".
    if (const auto current = m_registry->shortcut(m_name))
        m_symbols = ShortcutSymbols::shortcutToArray(*current);
    updateField();
    // Changes to other names are ignored; a shortcut removed elsewhere empties the field.
    connect(m_registry, &ShortcutRegistry::shortcutChanged, this, [this](const QString& changed) {
        if (changed != m_name)
            return;
        const auto current = m_registry->shortcut(m_name);
        m_symbols = current ? ShortcutSymbols::shortcutToArray(*current) : QStringList();
        updateField();
    });
    connect(m_registry, &ShortcutRegistry::shortcutUnavailable, this, [this](const QString& which) {
        if (which == m_name)
            showAvailability();
    });
    connect(m_registry, &ShortcutRegistry::availabilityChanged, this, [this](const QString& which) {
        if (which == m_name)
            showAvailability();
    });
    // A shortcut already unavailable when the recorder is made shows its hint at once.
    showAvailability();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // A recorder destroyed while recording gives the grabs back, as stopRecording would have.
    if (m_recording && m_registry)
        m_registry->resumeGrabs();
}

void ShortcutRecorder::centreField()
{
    auto* row = findChild<QHBoxLayout*>(QStringLiteral("shortcutFieldRow"));
    // The stretch is added once: a stretch at index 0 means the field is centred already, so later
    // calls change nothing.
    if (!row || row->stretch(0) > 0)
        return;
    row->insertStretch(0, 1);
    m_hint->setAlignment(Qt::AlignHCenter);
}

void ShortcutRecorder::build()
{
    setFocusPolicy(Qt::StrongFocus);
    // Focused, it acts as a button: Space or Return starts recording. Its name is the field's
    // text, then what the shortcut does (setPurpose).
    Announcement::setRole(this, QAccessible::Button);
    m_field = new QPushButton(this);
    m_field->setFocusPolicy(Qt::NoFocus);
    m_field->setFocusProxy(this); // keys go to the recorder itself
    // What the recorder holds, read as its text: the recorder is the button.
    Announcement::setRole(m_field, QAccessible::StaticText);
    m_field->setMinimumWidth(180);
    m_field->setObjectName(QStringLiteral("shortcutField"));
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("clearShortcut"));
    m_clear->setText(QStringLiteral("×"));
    m_clear->setToolTip(tr("Clear shortcut"));
    m_clear->setAutoRaise(true);
    // A Tab stop after the field; a click leaves the keyboard where it was.
    m_clear->setFocusPolicy(Qt::TabFocus);
    m_clear->setStyleSheet(
        QStringLiteral("QToolButton#clearShortcut { border: 1px solid transparent; border-radius: 4px; }"));
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("shortcutHint"));
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: #d23f31;"));
    m_hint->hide();

    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("shortcutFieldRow"));
    // With kRingRoom at 3 the field keeps 3 px above, below and to its left, and 6 px separate it
    // from the clear button.
    row->setContentsMargins(kRingRoom, kRingRoom, 0, kRingRoom);
    row->setSpacing(2 * kRingRoom);
    row->addWidget(m_field);
    row->addWidget(m_clear);
    // The trailing stretch keeps field and button at the left; centreField puts a matching one
    // before them.
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(row);
    column->addWidget(m_hint);

    connect(m_field, &QPushButton::clicked, this, [this] {
        // A click on the field toggles recording.
        if (m_recording)
            cancelRecording();
        else
            startRecording();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // The button hides once the shortcut is gone: the keyboard stays on this recorder.
        if (m_clear->hasFocus())
            setFocus(Qt::OtherFocusReason);
        clear();
    });
    updateField();
}

void ShortcutRecorder::setSymbols(const QStringList& symbols)
{
    m_symbols = symbols;
    updateField();
}

void ShortcutRecorder::setPurpose(const QString& purpose)
{
    m_purpose = purpose;
    updateDescription();
}

std::optional<Shortcut> ShortcutRecorder::shortcut() const { return ShortcutSymbols::shortcutFromArray(m_symbols); }

void ShortcutRecorder::setAcceptsHoldKey(bool accepts, quint32 holdKeysym)
{
    m_acceptsHoldKey = accepts;
    m_holdKeysym = holdKeysym;
    updateField();
}

void ShortcutRecorder::startRecording()
{
    if (m_recording)
        return;
    // The flag guards against suspending the grabs twice; stopRecording resumes them.
    m_recording = true;
    m_holdKeyAlone = false;
    if (m_registry)
        m_registry->suspendGrabs();
    m_hint->hide();
    setFocus(Qt::OtherFocusReason);
    updateField();
}

void ShortcutRecorder::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    if (m_registry)
        m_registry->resumeGrabs();
    updateField();
}

void ShortcutRecorder::cancelRecording()
{
    const bool wasRecording = m_recording;
    stopRecording();
    // Recording hid the hint, so availability is shown again; recordingCancelled comes only when a
    // recording was under way, since a focus loss while idle also lands here.
    showAvailability();
    if (wasRecording)
        emit recordingCancelled();
}

void ShortcutRecorder::clear()
{
    m_symbols.clear();
    // The registry drops the shortcut before stopRecording resumes the grabs; cleared and the
    // callback come even when the field was already empty.
    if (m_registry)
        m_registry->setShortcut(m_name, std::nullopt);
    stopRecording();
    m_hint->hide();
    updateField();
    emit cleared();
    if (m_onChange)
        m_onChange(std::nullopt);
}

void ShortcutRecorder::commit(const QStringList& symbols)
{
    m_symbols = symbols;
    m_hint->hide();
    const std::optional<Shortcut> recorded = ShortcutSymbols::shortcutFromArray(symbols);
    // Set while the grabs are still given back, so only the new combination is taken afterwards.
    if (m_registry && recorded)
        m_registry->setShortcut(m_name, recorded);
    stopRecording();
    if (recorded)
        emit shortcutRecorded(*recorded);
    // symbolsRecorded comes for every commit, while shortcutRecorded and the callback need symbols
    // that form a Shortcut.
    emit symbolsRecorded(symbols);
    if (m_onChange && recorded)
        m_onChange(recorded);
    // This must follow stopRecording: showAvailability does nothing while recording.
    showAvailability();
}

bool ShortcutRecorder::event(QEvent* event)
{
    if (m_recording) {
        // Application shortcuts and focus changes (Tab) must not take the keys being recorded.
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key as a KeyPress to this widget instead
            // of triggering an application shortcut.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Sent straight to keyPressEvent, so QWidget::event never sees Tab or Backtab and
            // moves no focus.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    // Only these four modifiers count: other bits, such as the keypad's, are masked off so a
    // keypad key alone still counts as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers()
        & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (!m_recording) {
        // Idle, a plain Space or Return starts recording, as the button role promises; any other
        // key goes to the base class.
        if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return))
            startRecording();
        else
            QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Auto-repeat is ignored so a key held down is not judged again and again.
    if (event->isAutoRepeat())
        return;
    // The hold key is told by its native keysym and is committed only on its release, if no other
    // key came between.
    if (m_acceptsHoldKey && m_holdKeysym != 0 && event->nativeVirtualKey() == m_holdKeysym) {
        m_holdKeyAlone = true;
        updateField(ShortcutSymbols::holdKeyName(m_holdKeysym) + QStringLiteral("…"));
        return;
    }
    m_holdKeyAlone = false;
    const int key = event->key();
    const std::optional<Shortcut> pressed = RecordedShortcut::fromKeyPress(*event);
    // A modifier alone records nothing yet: the field shows what is held so far.
    if (!pressed) {
        updateField(RecordedShortcut::heldModifiersText(modifiers));
        return;
    }
    // Escape and Backspace/Delete act only without modifiers; with any, e.g. Ctrl+Escape, they are
    // judged as a shortcut.
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        cancelRecording();
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        clear();
        return;
    }

    const Shortcut recorded = *pressed;
    // A refused key shows its reason and recording goes on, so the user can try another; the
    // caller's filter is asked only after the common rules pass.
    const QString why = RecordedShortcut::refusal(recorded, m_name, m_registry, m_defaults);
    if (!why.isEmpty()) {
        showHint(why);
        return;
    }
    if (m_filter) {
        const QString refusal = m_filter(recorded);
        if (!refusal.isEmpty()) {
            showHint(refusal);
            return;
        }
    }
    commit(ShortcutSymbols::shortcutToArray(recorded));
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat())
        return;
    if (m_holdKeyAlone && event->nativeVirtualKey() == m_holdKeysym) {
        // The hold key went down and up with nothing between: it is recorded as the Fn array.
        commit({ShortcutSymbols::Fn});
        return;
    }
    // Releasing a modifier redraws the pending text from the modifiers the event still reports.
    if (RecordedShortcut::isModifierKey(event->key()))
        updateField(RecordedShortcut::heldModifiersText(event->modifiers()));
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    // Any focus loss cancels, including while idle, when only the availability is shown again.
    cancelRecording();
    QWidget::focusOutEvent(event);
    update();
}

void ShortcutRecorder::showHint(const QString& text)
{
    m_hint->setText(text);
    m_hint->show();
    updateDescription();
}

// The focused recorder's description says what it holds and why a key was refused: a screen
// reader speaks a change of it, as a sighted user sees the hint appear.
void ShortcutRecorder::updateDescription()
{
    m_field->setAccessibleName(m_field->text());
    // The name is the field's text, then the purpose when set; it and the description are set only
    // when they differ.
    const QString name = m_purpose.isEmpty() ? m_field->text() : m_field->text() + QStringLiteral(", ") + m_purpose;
    if (name != accessibleName())
        setAccessibleName(name);
    // One "×" per recorder: its name says whose shortcut it clears.
    m_clear->setAccessibleName(
        m_purpose.isEmpty() ? tr("Clear shortcut") : tr("Clear shortcut") + QStringLiteral(", ") + m_purpose);
    QString description = m_field->text();
    // The prompt to press Space is added only while idle; a visible hint's text comes last.
    if (!m_recording)
        description += QStringLiteral(". ") + tr("Press Space to record a new shortcut");
    if (!m_hint->isHidden())
        description += QStringLiteral(". ") + m_hint->text();
    if (description != accessibleDescription())
        setAccessibleDescription(description);
}

// Hiding keeps the label's old text, so a hidden hint reads as empty here.
QString ShortcutRecorder::hintText() const { return m_hint->isHidden() ? QString() : m_hint->text(); }

bool ShortcutRecorder::isHintVisible() const { return !m_hint->isHidden(); }

void ShortcutRecorder::showAvailability()
{
    // Nothing is shown without a registry or while recording, so a refusal hint shown during
    // recording stays.
    if (!m_registry || m_recording)
        return;
    if (m_registry->isAvailable(m_name)) {
        m_hint->hide();
        updateDescription();
        return;
    }
    const auto current = m_registry->shortcut(m_name);
    const QString reason = m_registry->errorString();
    // Without a reason from the registry the message names the combination and blames another
    // application; with one, the registry's reason is shown.
    showHint(reason.isEmpty() ? tr("Another application already uses %1. Choose another shortcut.")
                                    .arg(current ? ShortcutSymbols::displayText(*current) : QString())
                              : tr("This shortcut cannot work: %1").arg(reason));
}

void ShortcutRecorder::updateField(const QString& pending)
{
    if (m_recording) {
        // While recording the field stays pressed down and shows the pending modifiers, or "Press
        // keys…" with none.
        m_field->setText(pending.isEmpty() ? tr("Press keys…") : pending);
        m_field->setDown(true);
    } else {
        m_field->setDown(false);
        QString text;
        // Idle, the text is chosen in order: nothing recorded, the hold key (its name when a
        // keysym is set, else the Fn symbol), a combination's display text, else the raw symbols
        // joined.
        if (m_symbols.isEmpty())
            text = tr("Record Shortcut");
        else if (ShortcutSymbols::isFnArray(m_symbols))
            text = m_holdKeysym ? ShortcutSymbols::holdKeyName(m_holdKeysym) : ShortcutSymbols::Fn;
        else if (const auto current = ShortcutSymbols::shortcutFromArray(m_symbols))
            text = ShortcutSymbols::displayText(*current);
        else
            text = m_symbols.join(QString());
        m_field->setText(text);
    }
    // The clear button shows only when there is something to clear and no recording is under way.
    m_clear->setVisible(!m_symbols.isEmpty() && !m_recording);
    updateDescription();
}
