#include "QuilloApp.h"

#include "AccessibilityPermissionAlert.h"
#include "AppDelegate.h"
#include "DefaultWindows.h"
#include "SelectionCapture.h"
#include "ShortcutsController.h"
#include "SupabaseManager.h"
#include "TextPaster.h"
#include "UserDefaults.h"
#include "WindowContextCollector.h"
#include "ClipboardService.h"
#include "HoldKeyMonitor.h"
#include "KeySynthesizer.h"
#include "Platform.h"
#include "ShortcutRegistry.h"
#include "WindowSystem.h"
#include "prompts/CurrentLineFix.h"
#include "prompts/LoadingRingWindow.h"
#include "prompts/PromptPickerController.h"
#include "prompts/TextFixController.h"
#include "ui/FloatingPanel.h"
#include "voice/DictationController.h"

#include <QApplication>
#include <QPointer>

namespace {

// Where a fix reply goes back to: the window the text was read from.
PasteTarget pasteTargetFor(Platform& platform, TextPaster* paster, const WindowInfo& source)
{
    PasteTarget target;
    target.userStillThere = [&platform, source] {
        const std::optional<WindowInfo> active = platform.windows->activeWindow();
        // Our own picker may hold the focus over the source window: that still counts.
        return !active || active->id == source.id || active->pid == QCoreApplication::applicationPid();
    };
    target.activateSource = [&platform, source](std::function<void(bool)> done) {
        platform.windows->activate(source.id, std::move(done));
    };
    QPointer<TextPaster> guard(paster);
    target.paste = [guard, source](const QString& text, std::function<void(bool)> done) {
        if (!guard) {
            done(false);
            return;
        }
        guard->pasteText(text, source, [done](TextPaster::Outcome outcome) {
            done(outcome == TextPaster::Outcome::Pasted);
        });
    };
    return target;
}

} // namespace

QuilloApp::QuilloApp(Platform& platform, SupabaseManager& session, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_session(session)
    , m_windows(std::make_unique<DefaultWindows>(platform))
{
    AppDelegate::Services services;
    services.windows = m_windows.get();
    services.session = &session;
    m_delegate = std::make_unique<AppDelegate>(platform, services);

    m_capture = new SelectionCapture(platform, this);
    m_paster = new TextPaster(platform, *m_capture, this);
    m_context = new WindowContextCollector(platform, this);
    connect(m_capture, &SelectionCapture::accessibilityPermissionNeeded, this, [this] {
        AccessibilityPermissionAlert::show(*m_platform.accessibility, nullptr);
    });

    wireTextFix();
    wireDictation();
    wireShortcuts();
}

QuilloApp::~QuilloApp() = default;

void QuilloApp::start() { m_delegate->applicationDidFinishLaunching(); }

void QuilloApp::wireTextFix()
{
    m_ring = new LoadingRingPresenter(this);
    connect(m_ring, &LoadingRingPresenter::ringChanged, this, [this](QWidget* ring) { m_delegate->loadingRing = ring; });

    TextFixController::Hooks fixHooks;
    fixHooks.session = [this](std::function<void(SessionTokens)> done) {
        m_session.validSession([done](const std::optional<TokenPair>& pair) {
            if (!pair)
                done(std::nullopt);
            else
                done(std::make_pair(pair->accessToken, pair->refreshToken));
        });
    };
    fixHooks.setClipboardText = [this](const QString& text) { m_platform.clipboard->setText(text); };
    fixHooks.closePicker = [this] { m_picker->closePanel(); };
    fixHooks.ring = m_ring;
    m_fix = new TextFixController(fixHooks, this);
    connect(m_fix, &TextFixController::notice, m_delegate.get(), &AppDelegate::showNotice);

    PromptPickerController::Hooks pickerHooks;
    auto lastSource = std::make_shared<WindowInfo>();
    pickerHooks.recordSourceWindow = [this, lastSource] {
        PromptPickerController::SourceWindow source;
        const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
        *lastSource = active.value_or(WindowInfo{});
        if (!active)
            return source;
        source.appName = active->appName;
        const WindowInfo window = *active;
        source.activate = [this, window] { m_platform.windows->activate(window.id, [](bool) {}); };
        source.pasteTarget = pasteTargetFor(m_platform, m_paster, window);
        return source;
    };
    pickerHooks.captureSelection = [this](std::function<void(std::optional<QString>)> done) {
        m_capture->getSelectedText([done](const CapturedSelection& captured) { done(captured.text); });
    };
    pickerHooks.collectContext = [this, lastSource](std::function<void(std::optional<QStringList>)> done) {
        m_context->collectMessages(*lastSource, [done](const std::optional<WindowContextCollector::Records>& records) {
            if (!records) {
                done(std::nullopt);
                return;
            }
            done(WindowContextCollector::collectedContext(*records).split(QLatin1Char('\n')));
        });
    };
    pickerHooks.setClipboardText = [this](const QString& text) { m_platform.clipboard->setText(text); };
    m_picker = new PromptPickerController(*m_fix, pickerHooks, this);
    connect(m_picker, &PromptPickerController::panelOpened, this, [this](FloatingPanel* panel) {
        m_delegate->suggestionWindow = panel;
        m_delegate->collectedContext.clear();
    });
    connect(m_picker, &PromptPickerController::panelClosed, this, [this] { m_delegate->suggestionWindow = nullptr; });

    CurrentLineFix::Hooks lineHooks;
    lineHooks.recordTarget = [this]() -> std::optional<PasteTarget> {
        const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
        if (!active)
            return std::nullopt;
        return pasteTargetFor(m_platform, m_paster, *active);
    };
    lineHooks.selectToLineStart = [this](std::function<void()> done) {
        const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
        m_platform.keys->sendChord(KeySynthesizer::Chord::SelectToLineStart, active && active->isTerminal,
            [done](bool) { done(); });
    };
    lineHooks.captureSelection = pickerHooks.captureSelection;
    m_lineFix = new CurrentLineFix(*m_fix, lineHooks, this);
    connect(m_lineFix, &CurrentLineFix::notice, m_delegate.get(), &AppDelegate::showNotice);
}

void QuilloApp::wireDictation()
{
    DictationController::Hooks hooks;
    hooks.paste = [this](const QString& text) { m_paster->pasteText(text, WindowInfo{}); };
    hooks.copyToClipboard = [this](const QString& text) { m_platform.clipboard->setText(text); };
    hooks.notify = [this](const QString& message) { m_delegate->showNotice(message); };
    hooks.isOnboardingVisible = [this] { return m_delegate->onboardingWindow && m_delegate->onboardingWindow->isVisible(); };
    m_dictation = new DictationController(hooks, this);
    connect(m_dictation, &DictationController::dictationStarted, this, [this] {
        m_delegate->bottomPanel = m_dictation->bottomPanel();
        m_delegate->transcriptionViewModel = m_dictation->transcriptionViewModel();
    });
    connect(m_dictation, &DictationController::panelClosed, this, [this] {
        m_delegate->bottomPanel = nullptr;
        m_delegate->transcriptionViewModel = nullptr;
        m_delegate->lastHoldReleaseTime = m_dictation->lastHoldReleaseTime();
    });
}

void QuilloApp::wireShortcuts()
{
    QPointer<QuilloApp> self(this);
    ShortcutsController::Actions actions;
    actions.openPromptPicker = [self] { if (self) self->m_picker->openPromptPicker(); };
    actions.fixCurrentLine = [self] { if (self) self->m_lineFix->fixCurrentLine(); };
    actions.handleVoiceKey = [self](bool pressed) { if (self) self->m_dictation->handleVoiceKey(pressed); };
    actions.holdToTranscribeKeyUp = [self] { if (self) self->m_dictation->holdToTranscribeKeyUp(); };
    actions.voiceKeyChord = [self] { if (self) self->m_dictation->cancelDictation(); };
    m_shortcuts = new ShortcutsController(*m_platform.shortcuts, m_platform.holdKeyMonitor.get(),
        UserDefaults::standard(), actions, this);
    m_delegate->setShortcutService(m_shortcuts);
    connect(m_shortcuts, &ShortcutsController::shortcutProblem, m_delegate.get(), &AppDelegate::showNotice);
    connect(m_platform.shortcuts.get(), &ShortcutRegistry::shortcutChanged, m_delegate.get(), [this] {
        m_delegate->setupMenuBar();
    });
    // The controller's state registered the handlers before the service existed: register now.
    m_shortcuts->setupKeyboardShortcuts();
}
