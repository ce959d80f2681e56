/*
 * Builds and connects the running application: the delegate with its window builders, the
 * selection, paste and window-context services, the text-fix, prompt-picker and current-line-fix
 * controllers, dictation and the global shortcuts. Each controller gets plain function hooks
 * rather than the platform itself, and signals keep the delegate's window and panel pointers
 * current as panels open and close. Order matters: the fix controller is made before the picker
 * and line fix that take it by reference, and shortcuts are wired last so their actions find every
 * controller. start() hands over to the delegate's launch code.
 */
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
#include "CurrentLineFix.h"
#include "LoadingRingWindow.h"
#include "PromptPickerController.h"
#include "TextFixController.h"
#include "TextServicesWiring.h"
#include "SoundEffectCues.h"
#include "TranscriptionViewModel.h"
#include "DictationContext.h"
#include "FloatingPanel.h"
#include "DictationController.h"

#include <QApplication>
#include <QPointer>


QuilloApp::QuilloApp(Platform& platform, SupabaseManager& session, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_session(session)
    , m_windows(std::make_unique<DefaultWindows>(platform))
{
    // The delegate receives the window builders and the session by pointer, while this object
    // keeps ownership of them.
    AppDelegate::Services services;
    services.windows = m_windows.get();
    services.session = &session;
    m_delegate = std::make_unique<AppDelegate>(platform, services);

    // These three are QObject children of this object, so Qt deletes them with it, and the wiring
    // below holds references to them.
    m_capture = new SelectionCapture(platform, this);
    m_paster = new TextPaster(platform, *m_capture, this);
    m_context = new WindowContextCollector(platform, this);
    m_wiring = std::make_unique<TextServicesWiring>(platform, *m_capture, *m_paster, *m_context);
    // Without a compositing manager translucent corners would show black: cut panels to shape.
    FloatingPanel::setCompositingAvailable(platform.windows->hasCompositingManager());
    // Panels ask the window system to show them on every desktop through this static callback,
    // which holds a raw window-system pointer.
    FloatingPanel::setAllDesktopsRequest([windows = platform.windows.get()](quint64 window) { windows->showOnAllDesktops(window); });
    // With `this` as the context object, Qt disconnects both lambdas when this object is
    // destroyed.
    connect(m_capture, &SelectionCapture::accessibilityPermissionNeeded, this, [this] {
        AccessibilityPermissionAlert::show(*m_platform.accessibility, nullptr);
    });
    connect(m_capture, &SelectionCapture::selectionReadWithoutAccessibility, this, [this] {
        AccessibilityPermissionAlert::offerOnce(*m_platform.accessibility);
    });

    wireTextFix();
    wireDictation();
    wireShortcuts();
}

QuilloApp::~QuilloApp()
{
    FloatingPanel::setAllDesktopsRequest({}); // the window system goes with the platform
}

void QuilloApp::start() { m_delegate->applicationDidFinishLaunching(); }

void QuilloApp::wireTextFix()
{
    m_ring = new LoadingRingPresenter(this);
    connect(m_ring, &LoadingRingPresenter::ringChanged, this, [this](QWidget* ring) { m_delegate->loadingRing = ring; });

    TextFixController::Hooks fixHooks;
    // Turns the session's optional token pair into the fix controller's access and refresh pair,
    // or nullopt when there is no valid session; the answer comes back through done.
    fixHooks.session = [this](std::function<void(SessionTokens)> done) {
        m_session.validSession([done](const std::optional<TokenPair>& pair) {
            if (!pair)
                done(std::nullopt);
            else
                done(std::make_pair(pair->accessToken, pair->refreshToken));
        });
    };
    fixHooks.setClipboardText = m_wiring->clipboardSetter();
    // The lambda reads m_picker when it runs, not now, which is why it works even though the
    // picker is created a few lines below.
    fixHooks.closePicker = [this] { m_picker->closePanel(); };
    fixHooks.ring = m_ring;
    m_fix = new TextFixController(fixHooks, this);
    connect(m_fix, &TextFixController::notice, m_delegate.get(), &AppDelegate::showNotice);

    PromptPickerController::Hooks pickerHooks = m_wiring->pickerHooks();
    // The picker takes the fix controller by reference, so it has to be built after m_fix.
    m_picker = new PromptPickerController(*m_fix, pickerHooks, this);
    // An opened panel becomes the delegate's suggestion window, and any context collected for the
    // previous panel is cleared.
    connect(m_picker, &PromptPickerController::panelOpened, this, [this](FloatingPanel* panel) {
        m_delegate->suggestionWindow = panel;
        m_delegate->collectedContext.clear();
    });
    connect(m_picker, &PromptPickerController::panelClosed, this, [this] { m_delegate->suggestionWindow = nullptr; });

    CurrentLineFix::Hooks lineHooks = m_wiring->lineFixHooks();
    m_lineFix = new CurrentLineFix(*m_fix, lineHooks, this);
    connect(m_lineFix, &CurrentLineFix::notice, m_delegate.get(), &AppDelegate::showNotice);
}

void QuilloApp::wireDictation()
{
    DictationController::Hooks hooks;
    // The transcript goes in where the caret is: no selection to read first (reading one that is
    // not there costs the copy chord's whole deadline, half a second, and sends a stray Ctrl+C).
    hooks.paste = [this](const QString& text) {
        // The clipboard is set first, then the paste chord is sent; the chord takes its terminal
        // form when the active window is a terminal, and its result is ignored.
        m_platform.clipboard->setText(text);
        const std::optional<WindowInfo> active = m_platform.windows->activeWindow();
        if (active && active->isTerminal) // a terminal's paste key reads PRIMARY
            m_platform.clipboard->setSelectionText(text);
        m_platform.keys->sendChord(KeySynthesizer::Chord::Paste, active && active->isTerminal, [](bool) {});
    };
    hooks.copyToClipboard = [this](const QString& text) { m_platform.clipboard->setText(text); };
    hooks.notify = [this](const QString& message) { m_delegate->showNotice(message); };
    // A missing onboarding window counts as not visible.
    hooks.isOnboardingVisible = [this] { return m_delegate->onboardingWindow && m_delegate->onboardingWindow->isVisible(); };
    m_dictation = new DictationController(hooks, this);
    // Static provider: each transcription reads the current app, window and input source, plus all
    // window names joined with ", ", as key/value context.
    TranscriptionViewModel::setContextProvider([this] {
        const DictationContext context = DictationContext::read(m_platform);
        return TranscriptionViewModel::Context{{"appName", context.appName}, {"windowName", context.windowName},
            {"inputSource", context.inputSource}, {"allWindowNames", context.allWindowNames.join(QStringLiteral(", "))}};
    });
    SoundEffectCues::install(this);
    // While dictation runs, the delegate points at its bottom panel and view model; closing the
    // panel clears both and keeps the time the hold key was last released.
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
    // The actions hold a guarded pointer, so a shortcut that fires after this object is destroyed
    // does nothing.
    QPointer<QuilloApp> self(this);
    ShortcutsController::Actions actions;
    actions.openPromptPicker = [self] { if (self) self->m_picker->openPromptPicker(); };
    actions.fixCurrentLine = [self] { if (self) self->m_lineFix->fixCurrentLine(); };
    actions.handleVoiceKey = [self](bool pressed) { if (self) self->m_dictation->handleVoiceKey(pressed); };
    actions.holdToTranscribeKeyUp = [self] { if (self) self->m_dictation->holdToTranscribeKeyUp(); };
    // The voice-key chord cancels dictation rather than starting it.
    actions.voiceKeyChord = [self] { if (self) self->m_dictation->cancelDictation(); };
    m_shortcuts = new ShortcutsController(*m_platform.shortcuts, m_platform.holdKeyMonitor.get(),
        UserDefaults::standard(), actions, this);
    m_delegate->setShortcutService(m_shortcuts);
    connect(m_shortcuts, &ShortcutsController::shortcutProblem, m_delegate.get(), &AppDelegate::showNotice);
    // A changed shortcut rebuilds the status menu, so its shortcut lines show the new keys.
    connect(m_platform.shortcuts.get(), &ShortcutRegistry::shortcutChanged, m_delegate.get(), [this] {
        m_delegate->setupMenuBar();
    });
    // The controller's state registered the handlers before the service existed: register now.
    m_shortcuts->setupKeyboardShortcuts();
}
