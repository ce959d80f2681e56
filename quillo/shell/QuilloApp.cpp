#include "QuilloApp.h"

#include "AccessibilityPermissionAlert.h"
#include "AppConfig.h"
#include "DeviceConnection.h"
#include "SignInFlow.h"
#include "AppDelegate.h"
#include "DefaultWindows.h"
#include "OwnWidgetWindows.h"
#include "ClipboardLoan.h"
#include "ClipboardNotices.h"
#include "SelectionCapture.h"
#include "ShortcutsController.h"
#include "AccountSession.h"
#include "TextPaster.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "WindowContextCollector.h"
#include "WindowReturn.h"
#include "ClipboardService.h"
#include "DeviceIdentifier.h"
#include "HoldKeyMonitor.h"
#include "MachineId.h"
#include "Platform.h"
#include "Logging.h"
#include "ShortcutRegistry.h"
#include "WindowSystem.h"
#include "CurrentLineFix.h"
#include "LoadingRingWindow.h"
#include "FloatingPanel.h"
#include "PromptKeyHold.h"
#include "PromptPickerController.h"
#include "TextFixController.h"
#include "UserPromptsManager.h"
#include "DictationContext.h"
#include "DictationController.h"
#include "DictationCounters.h"
#include "DashboardViewModel.h"
#include "PracticeFixRoad.h"
#include "PracticeVoice.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace {

const QString kOwnWindowNotice = QStringLiteral(
    "Quillo cannot fix text in its own window: select text in another application first.");

// The dashboard's counters, as the dictations count their words.
class DashboardCounters final : public DictationCounters {
public:
    explicit DashboardCounters(const Clock* clock)
        : m_model(clock)
    {
    }
    void recordTranscription(qint64 words) override { m_model.recordTranscription(words); }
    void recordWords(qint64 words) override { m_model.recordWords(words); }

private:
    DashboardViewModel m_model;
};

Qt::KeyboardModifiers qtModifiers(ShortcutModifiers modifiers)
{
    Qt::KeyboardModifiers qt;
    qt.setFlag(Qt::ShiftModifier, modifiers.testFlag(ShortcutModifier::Shift));
    qt.setFlag(Qt::ControlModifier, modifiers.testFlag(ShortcutModifier::Control));
    qt.setFlag(Qt::AltModifier, modifiers.testFlag(ShortcutModifier::Option));
    qt.setFlag(Qt::MetaModifier, modifiers.testFlag(ShortcutModifier::Command));
    return qt;
}

// Types `key` into `target` as if typed there: its press, then its release if the press left the
// target standing (a key may close what it was typed into).
void typeInto(QPointer<QWidget> target, const ShortcutRegistry::TypedKey& key)
{
    QKeyEvent press(QEvent::KeyPress, key.key, qtModifiers(key.modifiers), key.text);
    QCoreApplication::sendEvent(target, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, key.key, qtModifiers(key.modifiers), key.text);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

QuilloApp::QuilloApp(Platform& platform, AccountSession& session, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_session(session)
    , m_windows(std::make_unique<DefaultWindows>(platform, session))
    , m_deviceId(platform.machineId ? deviceIdentifier(*platform.machineId) : std::nullopt)
{
    AppDelegate::Services services;
    services.windows = m_windows.get();
    services.session = &m_session;
    m_delegate = std::make_unique<AppDelegate>(platform, services);

    m_ownWindows = std::make_unique<OwnWidgetWindows>();
    m_clipboardLoans = std::make_unique<ClipboardLoans>(*platform.clipboard, m_ownWindows.get(),
        platform.windows.get());
    m_capture = std::make_unique<SelectionCapture>(platform, *m_clipboardLoans);
    m_paster = std::make_unique<TextPaster>(platform, *m_capture, *m_clipboardLoans, m_ownWindows.get());
    m_context = std::make_unique<WindowContextCollector>(platform);
    connect(m_capture.get(), &SelectionCapture::accessibilityPermissionNeeded, this,
        [this] { AccessibilityPermissionAlert::show(*m_platform.accessibility, nullptr); });
    connect(m_capture.get(), &SelectionCapture::notice, m_delegate.get(), &AppDelegate::showNotice);
    connect(m_paster.get(), &TextPaster::notice, m_delegate.get(), &AppDelegate::showNotice);
    connect(m_paster.get(), &TextPaster::textLeft, m_delegate.get(),
        [delegate = m_delegate.get()](const TextNotice& notice) { delegate->showTextNotice(notice); });
    connect(m_capture.get(), &SelectionCapture::selectionReadWithoutAccessibility, this,
        [this] { AccessibilityPermissionAlert::offerOnce(*m_platform.accessibility); });

    wireTextFix();
    wireDictation();
    m_windows->setPractice(m_practiceFix.get(), practiceVoice());
    wireShortcuts();
    wireSignIn();
}

QuilloApp::~QuilloApp()
{
    // The parts go one by one: none tells the hearing of our keys' work of its end as it goes.
    m_dictation->disconnect(this);
    m_picker->disconnect(this);
    m_fix->disconnect(this);
}

void QuilloApp::start()
{
    m_delegate->applicationDidFinishLaunching();
    // Once the icon shows: the picker's first opening then finds the prompts decoded, the first
    // dictation its sound cues.
    QTimer::singleShot(0, this, [this] {
        UserPromptsManager::readAhead(UserDefaults::standard());
        m_dictation->preloadSoundCues();
    });
}

void QuilloApp::wireTextFix()
{
    m_ring = std::make_unique<LoadingRingPresenter>(m_platform.windows.get());
    m_waitRing = std::make_unique<LoadingRingPresenter>(m_platform.windows.get());
    connect(m_clipboardLoans.get(), &ClipboardLoans::waitingForReader, this, &QuilloApp::showClipboardWait);
    // The capture a key asks for on its release counts the user's moves from its press: Escape
    // right after the key ends a wait that has not shown yet. The current-line key's work hears
    // Escape from its press to its end: capture, request and paste.
    connect(m_platform.shortcuts.get(), &ShortcutRegistry::shortcutPressed, this, [this](const QString& name) {
        m_keyPressMark = m_clipboardLoans->mark();
        if (name == ShortcutName::fix) {
            m_linePresses.push_back({m_keyPressMark, false});
            updateEscape();
        } else if (name == ShortcutName::popupFixer) {
            m_pickerKeys->pressed();
        }
        updateHearing();
    });
    m_pickerKeys = std::make_unique<PromptKeyHold>(*m_platform.shortcuts,
        ClipboardLoans::waitBoundMs() + ClipboardLoans::boundMs());
    // A menu of ours opened meanwhile (the tray's) has the user's keys: Escape there closes it.
    m_pickerKeys->divert = [](const ShortcutRegistry::TypedKey& key) {
        QWidget* menu = QApplication::activePopupWidget();
        if (menu)
            typeInto(menu, key);
        return menu != nullptr;
    };
    connect(m_pickerKeys.get(), &PromptKeyHold::escapePressed, this, &QuilloApp::escapePressed);
    connect(m_pickerKeys.get(), &PromptKeyHold::boundReached, this, [this] {
        if (FloatingPanel* panel = m_picker->panel())
            replayPickerKeys(panel);
        else if (m_pickerKeys->capture() == 0)
            endPickerOpening(); // no capture follows the press
        else
            dropPickerKeys(); // its answer ends the opening
    });

    TextFixController::Services services;
    services.session = &m_session;
    services.ring = m_ring.get();
    m_fix = std::make_unique<TextFixController>(*m_paster, m_deviceId, services);
    connect(m_fix.get(), &TextFixController::notice, m_delegate.get(), &AppDelegate::showNotice);
    connect(m_fix.get(), &TextFixController::textNotice, m_delegate.get(),
        [delegate = m_delegate.get()](const TextNotice& notice) { delegate->showTextNotice(notice); });

    PromptPickerOptions pickerOptions;
    pickerOptions.windows = m_platform.windows.get();
    m_picker = std::make_unique<PromptPickerController>(*m_fix, *m_paster, *m_context, pickerOptions);
    connect(m_picker.get(), &PromptPickerController::takingKeys, this, &QuilloApp::pickerTakesKeys);
    // The picker's fix is asked while it is open, and pasted once it closes (the paster hears on).
    connect(m_picker.get(), &PromptPickerController::panelClosed, this, &QuilloApp::updateHearing);
    connect(m_fix.get(), &TextFixController::sharedDataChanged, this, &QuilloApp::updateHearing);

    m_lineFix = std::make_unique<CurrentLineFix>(*m_fix);
    connect(m_lineFix.get(), &CurrentLineFix::notice, m_delegate.get(), &AppDelegate::showNotice);
    connect(m_lineFix.get(), &CurrentLineFix::lineEnded, this, [this](const CapturedSelection& line, bool pasted) {
        m_capture->endLine(line, pasted);
        updateEscape();
    });
    connect(m_capture.get(), &SelectionCapture::lineMovedOn, m_lineFix.get(), &CurrentLineFix::userMoved);

    m_practiceFix = std::make_unique<PracticeFixRoad>(services, m_deviceId, m_platform.clipboard.get(), pickerOptions);
}

void QuilloApp::wireSignIn()
{
    m_devices = std::make_unique<DeviceConnection>(AppConfig::backendEndpoint(QStringLiteral("/api/connect_device")));
    m_signIn = std::make_unique<SignInFlow>(m_session, *m_devices, *m_delegate, m_deviceId);
    connect(m_delegate.get(), &AppDelegate::linkReceived, m_signIn.get(), &SignInFlow::handleLink);
}

void QuilloApp::openPromptPicker()
{
    m_pickerKeys->opening(); // also when the key's press was not heard
    // Over one of our own windows that takes no text (the dashboard, a notice) there is nothing to
    // read and nowhere to paste: say so now, rather than open a reply to Quillo itself. A picker
    // still open comes forward as it always does.
    if (m_ownWindows->takesNoText(m_platform.windows->activeWindowId()) && !m_picker->pickerStays()) {
        m_delegate->showNotice(kOwnWindowNotice);
        endPickerOpening();
        return;
    }
    if (m_pickerKeys->isCancelled()) {
        qCInfo(lcText) << "Escape came before the prompt key was let go: no picker";
        endPickerOpening();
        return;
    }
    const quint64 picker = m_picker->panel() ? quint64(m_picker->panel()->winId()) : 0;
    // The selection is read before the picker takes the focus from the window it belongs to.
    if (!m_picker->startOpening()) {
        // The open picker came forward and takes what was typed; a picker being read for keeps it.
        if (m_picker->panel())
            pickerTakesKeys(m_picker->panel());
        return;
    }
    const auto read = [this, mark = std::exchange(m_keyPressMark, 0)] {
        if (m_pickerKeys->isCancelled()) {
            CapturedSelection none;
            none.abandoned = true;
            pickerSelectionRead(none);
            return;
        }
        m_pickerKeys->setCapture(m_capture->getSelectedText(
            [this](const CapturedSelection& selection) {
            if (selection.abandoned || m_pickerKeys->isCancelled()) {
                pickerSelectionRead(selection);
                return;
            }
            // Work of ours asked for before the picker opens (the current line's, a paste) sends its keys
            // to its own window first: the picker takes the active window once that work is past them.
            m_clipboardLoans->afterWorkAhead(this, [this, selection] { pickerSelectionRead(selection); });
            },
            mark));
        m_capture->wordsItsEnd(m_pickerKeys->capture()); // with the keys typed for it
    };
    if (picker && m_platform.windows->activeWindowId() == picker) {
        // The user clicked away from the picker and pressed the key before the window manager moved the
        // focus: the selection is read in the window they went to, not in the picker on its way out.
        awaitUsersWindow(this, *m_platform.windows, m_ownWindows.get(), picker, ClipboardLoans::waitBoundMs(), read);
        return;
    }
    read();
}

void QuilloApp::pickerSelectionRead(CapturedSelection selection)
{
    if (m_pickerKeys->isCancelled())
        selection.abandoned = true;
    // Keys not held: the key went to the application, not to a picker. The user is told it did not open.
    if (selection.abandoned && selection.keyTyped)
        m_delegate->showNotice(ClipboardNotices::pickerNotOpenedKeyTyped());
    const quint64 under = m_platform.windows->activeWindowId(); // before the picker takes the focus
    m_picker->openOnSelection(selection);
    // Nothing opened (Escape, another window, the wait's bound: told where it is not the user's
    // own doing): the keys typed for it go nowhere, and that is told with why. Nor when it
    // closes before it takes keys.
    if (selection.windowLeft || selection.waitTimedOut)
        m_delegate->showNotice(m_pickerKeys->keysLost() > 0 ? ClipboardNotices::pickerKeysDropped(selection.windowLeft)
                : selection.windowLeft                      ? ClipboardNotices::windowLeft()
                                                            : ClipboardNotices::waitTimedOut());
    FloatingPanel* panel = m_picker->panel();
    if (selection.abandoned || !panel) {
        endPickerOpening();
        return;
    }
    // The user in the picker is in the window under it: work for another window is not pasted by
    // taking the active window from the picker (TextPaster).
    OwnWidgetWindows::setOpenedOver(panel, under);
    connect(panel, &FloatingPanel::closed, this, [this, opening = m_pickerKeys->capture()] {
        if (m_pickerKeys->isOpening() && m_pickerKeys->capture() == opening)
            endPickerOpening();
    });
}

void QuilloApp::pickerTakesKeys(FloatingPanel* panel)
{
    if (!m_pickerKeys->isOpening() || m_pickerKeys->isShown())
        return;
    m_pickerKeys->shown();
    if (!panel || panel->isActiveWindow()) {
        replayPickerKeys(panel);
        return;
    }
    // Shown, not the active window yet: keys let go now would reach the application. Held until it
    // is, within the bound of an activation.
    m_pickerWaiting = panel;
    const QPointer<FloatingPanel> shown(panel);
    const auto replay = [this, shown] {
        if (shown && m_pickerWaiting == shown)
            replayPickerKeys(shown);
    };
    connect(panel, &FloatingPanel::becameKey, this, replay, Qt::SingleShotConnection);
    connect(panel, &FloatingPanel::closed, this, [this, shown] {
        if (m_pickerWaiting == shown)
            endPickerOpening();
    });
    QTimer::singleShot(Timings::current().activationDeadlineMs, panel, replay);
}

void QuilloApp::replayPickerKeys(FloatingPanel* panel)
{
    m_pickerWaiting = nullptr;
    // Each where the picker's focus is then, as if typed there: text into the field, Return and
    // Escape doing what they do there. A key that closed the picker ends the replay.
    m_pickerKeys->replay([open = QPointer<FloatingPanel>(panel)](const ShortcutRegistry::TypedKey& key) {
        if (!open || !open->isVisible())
            return false;
        typeInto(open->focusWidget() ? open->focusWidget() : open.data(), key);
        return true;
    });
}

void QuilloApp::dropPickerKeys()
{
    m_pickerWaiting = nullptr;
    m_pickerKeys->drop();
}

void QuilloApp::endPickerOpening()
{
    m_pickerWaiting = nullptr;
    m_pickerKeys->end();
    updateHearing();
}

void QuilloApp::showClipboardWait(bool waiting)
{
    // A capture or a paste must wait for a paste's reader: the ring says so, and Escape, wherever
    // the keyboard is, gives the wait up (a key typed or another window does too: the loans hear them).
    // One ring for every such wait, from the first until the last one ends.
    m_waitShown = waiting;
    if (waiting)
        m_waitRing->showAtPointer();
    else
        m_waitRing->stop();
    updateEscape();
}

void QuilloApp::updateEscape()
{
    updateHearing(); // the line key's work changed
    const Shortcut escape(Qt::Key_Escape, {});
    const bool wanted = m_waitShown || !m_linePresses.empty() || m_linesReading > 0 || m_lineFix->isBusy();
    if (wanted == m_escapeTaken)
        return;
    m_escapeTaken = wanted;
    if (!wanted) {
        m_platform.shortcuts->releaseKey(escape);
        return;
    }
    if (!m_platform.shortcuts->takeKey(escape, [this] { escapePressed(); }))
        qCInfo(lcText) << "Escape could not be taken: a wait ends at its deadline";
}

void QuilloApp::updateHearing()
{
    // Each key's work from its press to its end: the line key's capture, request and paste; the
    // prompt key's opening, its picker and the fix asked there; a dictation from the hold key's press.
    // Its paste counts every move of the user's since the press, also those made while nothing of it
    // waited for the clipboard. The paste itself hears on until it is over (TextPaster).
    const FloatingPanel* panel = m_picker ? m_picker->panel() : nullptr;
    const bool underWay = !m_linePresses.empty() || m_linesReading > 0 || (m_lineFix && m_lineFix->isBusy())
        || (m_pickerKeys && m_pickerKeys->isOpening()) || (panel && !panel->isGoingAway())
        || (m_fix && m_fix->isFixing()) || (m_dictation && m_dictation->isUnderWay());
    if (!underWay)
        m_keyWork.reset();
    else if (!m_keyWork)
        m_keyWork = m_clipboardLoans->hearMoves();
}

void QuilloApp::escapePressed()
{
    // The prompt key's opening stops: no copy chord goes out for it, and no picker opens.
    if (m_pickerKeys->isOpening() && !m_pickerKeys->isShown()) {
        qCInfo(lcText) << "Escape before the picker showed: it does not open";
        m_capture->stopSelection(m_pickerKeys->capture());
        m_pickerWaiting = nullptr;
        m_pickerKeys->cancel();
    }
    m_clipboardLoans->endWaits(ClipboardLoan::WaitEnd::Escape);
    // The current-line key's work stops wherever it is: nothing more goes to its window, its
    // request is dropped, and a line it selected is unselected.
    m_capture->stopLines();
    m_lineFix->cancel();
    for (LinePress& press : m_linePresses)
        press.stopped = true;
    // The picker, open over work of ours that holds Escape, closes as it would at its own Escape, once
    // that work stopped: the window under it is active again for its last key (a line's unselect).
    if (FloatingPanel* panel = m_picker->panel(); panel && !panel->isGoingAway())
        m_picker->closePanel();
    updateEscape();
}

void QuilloApp::fixCurrentLine()
{
    // Each release answers the oldest press not answered yet.
    LinePress press{std::exchange(m_keyPressMark, 0), false};
    if (!m_linePresses.empty()) {
        press = m_linePresses.front();
        m_linePresses.pop_front();
    }
    if (press.stopped) {
        qCInfo(lcText) << "Escape came after the current-line key: nothing is read";
        updateEscape();
        return;
    }
    ++m_linesReading; // its work goes on until its capture answers
    m_capture->getCurrentLine(
        [this, self = QPointer<QuilloApp>(this), lineFix = QPointer<CurrentLineFix>(m_lineFix.get())](
            const CapturedSelection& line) {
        if (lineFix)
            lineFix->fixLine(line);
        if (self) {
            --m_linesReading;
            updateEscape();
        }
        },
        press.mark);
}

void QuilloApp::wireDictation()
{
    m_dictationContext = std::make_unique<DictationContextReader>(m_platform);
    m_dictationCounters = std::make_unique<DashboardCounters>(m_platform.clock.get());
    DictationServices services;
    services.microphones = m_platform.audioInputs.get();
    services.sounds = m_platform.soundOutput.get();
    services.context = m_dictationContext.get();
    services.deviceId = m_deviceId;
    services.permissions = m_platform.permissions.get();
    services.clock = m_platform.clock.get();
    services.windows = m_platform.windows.get();
    services.counters = m_dictationCounters.get();
    m_dictationServices = services;
    m_dictation = std::make_unique<DictationController>(*m_delegate, *m_paster, services);
    connect(m_dictation.get(), &DictationController::dictationStarted, this, &QuilloApp::updateHearing);
    connect(m_dictation.get(), &DictationController::dictationEnded, this, &QuilloApp::updateHearing);
}

PracticeVoice QuilloApp::practiceVoice() const
{
    PracticeVoice voice;
    voice.services = m_dictationServices;
    voice.shortcuts = m_platform.shortcuts.get();
    if (m_platform.holdKeyMonitor)
        voice.holdKey = m_platform.holdKeyMonitor->key();
    return voice;
}

void QuilloApp::handleVoiceKey(bool pressed)
{
    m_dictation->handleVoiceKey(pressed, pressed ? m_clipboardLoans->mark() : 0);
    updateHearing();
}

void QuilloApp::holdToTranscribeKeyDown() { m_dictation->holdToTranscribeKeyDown(m_clipboardLoans->mark()); }
void QuilloApp::holdToTranscribeKeyUp() { m_dictation->holdToTranscribeKeyUp(); }
void QuilloApp::voiceKeyChord()
{
    m_dictation->cancelDictation();
    updateHearing();
}

void QuilloApp::wireShortcuts()
{
    m_shortcuts = std::make_unique<ShortcutsController>(*m_platform.shortcuts, m_platform.holdKeyMonitor.get(),
        UserDefaults::standard(), actions());
    m_delegate->setShortcutService(m_shortcuts.get());
    connect(m_shortcuts.get(), &ShortcutsController::shortcutProblem, m_delegate.get(), &AppDelegate::showNotice);
    connect(m_platform.shortcuts.get(), &ShortcutRegistry::shortcutChanged, m_delegate.get(),
        [this] { m_delegate->rebuildMenu(); });
    // The controller's state registered the handlers before the service existed: register now.
    m_shortcuts->setupKeyboardShortcuts();
}
