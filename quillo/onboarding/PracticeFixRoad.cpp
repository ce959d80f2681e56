#include "PracticeFixRoad.h"

#include "ClipboardNotices.h"
#include "ClipboardService.h"
#include "FloatingPanel.h"
#include "Logging.h"
#include "RecordedShortcut.h"
#include "Timings.h"
#include "WindowContextSource.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QWindow>

namespace {

// Sends `key`'s press to `target`, then its release if the press left the target standing (a
// key may close what it was typed into).
template <typename Target>
void typeInto(QPointer<Target> target, int key, Qt::KeyboardModifiers modifiers, const QString& text, quint32 scanCode,
    quint32 virtualKey, quint32 nativeModifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, virtualKey, nativeModifiers, text);
    QCoreApplication::sendEvent(target, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, virtualKey, nativeModifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

// The practice never opens the picker in reply mode: there is no other window to read.
class PracticeFixRoad::NoContext final : public WindowContextSource {
public:
    void collectMessages(const WindowInfo&, Done done) override
    {
        QTimer::singleShot(0, [done] { done(std::nullopt); });
    }
};

PracticeFixRoad::PracticeFixRoad(const TextFixServices& services, std::optional<QString> deviceId,
    ClipboardService* clipboard, PromptPickerOptions pickerOptions, QObject* parent)
    : QObject(parent)
    , m_context(std::make_unique<NoContext>())
    , m_clipboard(clipboard)
    , m_fix(std::make_unique<TextFixController>(static_cast<Paster&>(*this), std::move(deviceId), services))
    , m_picker(std::make_unique<PromptPickerController>(*m_fix, static_cast<Paster&>(*this), *m_context,
          std::move(pickerOptions)))
{
    connect(m_fix.get(), &TextFixController::notice, this, &PracticeFixRoad::notice);
    connect(m_fix.get(), &TextFixController::textNotice, this,
        [this](const TextNotice& told) { emit notice(ClipboardNotices::said(told).words); });
    connect(m_picker.get(), &PromptPickerController::panelOpened, this, &PracticeFixRoad::pickerOpened);
    connect(m_picker.get(), &PromptPickerController::panelClosed, this, &PracticeFixRoad::pickerClosed);
    connect(m_picker.get(), &PromptPickerController::takingKeys, this, &PracticeFixRoad::pickerTakesKeys);
    m_holdBound.setSingleShot(true);
    connect(&m_holdBound, &QTimer::timeout, this, [this] {
        if (!m_heldFor)
            giveKeysBack();
    });
}

PracticeFixRoad::~PracticeFixRoad()
{
    stopHolding();
    // The picker goes before the fix road it points at.
    m_picker.reset();
    m_fix.reset();
}

FloatingPanel* PracticeFixRoad::openPicker(PracticeTextView* box, const QString& text,
    std::optional<PracticeRange> range, std::optional<QRect> geometry)
{
    holdKeys();
    m_heldFor = nullptr; // the keys are for the new picker, not for the one closed here
    m_picker->closePanel();
    m_box = box;
    m_range = range;
    // The fix road sends its answer back to the window the text came from: ours.
    WindowInfo source;
    source.id = box->window()->winId();
    source.appName = QStringLiteral("Quillo");
    FloatingPanel* panel = m_picker->openWithText(text, false, source);
    if (!panel) {
        giveKeysBack();
        return nullptr;
    }
    if (geometry)
        panel->setGeometry(*geometry);
    qCInfo(lcPractice) << "Practice picker opened on" << text.size() << "characters";
    if (m_holding) {
        m_heldFor = panel;
        m_holdBound.stop();
        // Closed before it took keys: what was typed for it goes nowhere, as on the desktop.
        const QPointer<FloatingPanel> opened(panel);
        connect(panel, &FloatingPanel::closed, this, [this, opened] {
            if (m_holding && m_heldFor == opened && !stopHolding().isEmpty())
                qCInfo(lcPractice) << "The practice picker closed before it took the keys typed for it";
        });
    }
    return panel;
}

void PracticeFixRoad::holdKeys()
{
    if (!m_holding && QCoreApplication::instance()) {
        m_holding = true;
        // Installed last, so it sees each key before the page's own monitor does.
        QCoreApplication::instance()->installEventFilter(this);
    }
    if (!m_heldFor)
        m_holdBound.start(Timings::current().activationDeadlineMs);
}

void PracticeFixRoad::giveKeysBack()
{
    for (const HeldKey& held : stopHolding()) {
        if (held.window)
            typeInto(held.window, held.key, held.modifiers, held.text, held.scanCode, held.virtualKey,
                held.nativeModifiers);
    }
}

QList<PracticeFixRoad::HeldKey> PracticeFixRoad::stopHolding()
{
    if (m_holding && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_holding = false;
    m_heldFor = nullptr;
    m_holdBound.stop();
    return std::exchange(m_held, {});
}

bool PracticeFixRoad::eventFilter(QObject* watched, QEvent* event)
{
    // Looked at where a key enters its window, once per key (as the pages' monitors do).
    if (!m_holding || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        || !watched->isWindowType())
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // The modifier keys themselves are never held, so the pages' key monitors keep the modifiers' state.
    if (RecordedShortcut::isModifierKey(key->key())
        || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    if (event->type() == QEvent::KeyPress) {
        m_held.append({static_cast<QWindow*>(watched), key->key(), key->modifiers(), key->text(), key->nativeScanCode(),
            key->nativeVirtualKey(), key->nativeModifiers()});
    }
    return true; // a release goes with its press
}

void PracticeFixRoad::pickerTakesKeys(FloatingPanel* panel)
{
    if (!m_holding || !panel || panel != m_heldFor)
        return;
    if (panel->isActiveWindow()) {
        typeHeldKeys(panel);
        return;
    }
    // Shown, not the active window yet: keys typed in now would reach the page. Held until it is,
    // within the bound of an activation.
    const QPointer<FloatingPanel> shown(panel);
    const auto type = [this, shown] {
        if (shown)
            typeHeldKeys(shown);
    };
    connect(panel, &FloatingPanel::becameKey, this, type, Qt::SingleShotConnection);
    QTimer::singleShot(Timings::current().activationDeadlineMs, panel, type);
}

void PracticeFixRoad::typeHeldKeys(FloatingPanel* panel)
{
    if (!m_holding || panel != m_heldFor)
        return;
    const QList<HeldKey> keys = stopHolding();
    if (!keys.isEmpty())
        qCInfo(lcPractice) << keys.size() << "keys typed before the picker showed go into it";
    // Each where the picker's focus is then, as if typed there; a key that closed it ends the replay.
    const QPointer<FloatingPanel> open(panel);
    for (const HeldKey& held : keys) {
        if (!open || !open->isVisible())
            break;
        const QPointer<QWidget> target = open->focusWidget() ? open->focusWidget() : open.data();
        typeInto(target, held.key, held.modifiers, held.text, held.scanCode, held.virtualKey, held.nativeModifiers);
    }
}

bool PracticeFixRoad::isPickerOpen() const { return m_picker->panel() != nullptr; }

FloatingPanel* PracticeFixRoad::panel() const { return m_picker->panel(); }

void PracticeFixRoad::closePicker() { m_picker->closePanel(); }

void PracticeFixRoad::pasteBack(const QString& text, const QString& selection, const WindowInfo&, Done done, quint64)
{
    PracticeTextView* box = m_box;
    if (!box) {
        // The page went away meanwhile: the practice's answer is dropped, never put over what the
        // user has on the clipboard (no page is left to say so).
        qCInfo(lcPractice) << "The practice box is gone: its fix of" << text.size() << "characters is dropped";
        QTimer::singleShot(0, this, [done] {
            if (done)
                done(Outcome::WindowGone, {});
        });
        return;
    }
    {
        // Where the text was read from, if it is still there; else over what is selected now.
        PracticeRange target = box->selectedRange().value_or(PracticeRange{int(box->text().size()), 0});
        if (m_range && box->textIn(*m_range) == selection)
            target = *m_range;
        // Framed as any paste over a selection is: the selected blanks stay around the rewrite.
        const QString framed = inPlaceOf(text, selection);
        box->replaceRange(target, framed);
        qCInfo(lcPractice) << "Practice fix of" << framed.size() << "characters written into the box";
        emit applied();
    }
    QTimer::singleShot(0, this, [done] {
        if (done)
            done(Outcome::Pasted, {});
    });
}

void PracticeFixRoad::copyToClipboard(const QString& text)
{
    if (m_clipboard)
        m_clipboard->setText(text);
}
