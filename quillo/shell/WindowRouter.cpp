/*
 * Builds, shows and retires the shell's windows. Each is made on demand through ShellWindows and
 * passed through adopt, which sets the event filter, keeps it on screen and places it by its saved
 * frame or centred. It is then held in a QPointer slot. Close events reach windowWillClose, which
 * saves the shared dashboard/onboarding frame and, unless quitting, empties the slot, deletes the
 * window and emits the matching signal. release empties the slot before closing, so that path does
 * nothing beyond the close.
 */
#include "WindowRouter.h"

#include "HoldKeyMonitor.h"
#include "Logging.h"
#include "OwnWidgetWindows.h"
#include "Platform.h"
#include "SettingsKeys.h"
#include "ShellActions.h"
#include "ShellServices.h"
#include "ShortcutRegistry.h"
#include "ShortcutSymbols.h"
#include "ShortcutsController.h"
#include "SignInConfirmDialog.h"
#include "SuccessView.h"
#include "UpdateResultWindow.h"
#include "VoiceShortcutText.h"
#include "WindowFit.h"
#include "WindowFrames.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

WindowRouter::WindowRouter(Platform& platform, ShellWindows& windows, ShellActions& shell, AccountSession* session,
    QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_windows(windows)
    , m_shell(shell)
    , m_session(session)
{
}

WindowRouter::~WindowRouter()
{
    // Windows still held are deleted outright. Deletion sends no close event, so this neither
    // saves frames nor emits closed signals.
    for (QWidget* window : {m_promptEditor.data(), m_onboarding.data(), m_settings.data(), m_dashboard.data(),
             m_vocabulary.data(), m_update.data(), m_signInSuccess.data(), m_signInConfirm.data()}) {
        if (window) {
            window->removeEventFilter(this);
            delete window;
        }
    }
}

void WindowRouter::bringForward(QWidget* window)
{
    qCInfo(lcApp).noquote() << "Showing"
                            << (window->objectName().isEmpty() ? QStringLiteral("a window") : window->objectName());
    // A minimised window stays minimised through show() and raise(): the user asked to see it.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowRouter::centreOnScreen(QWidget* window, QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void WindowRouter::raise(QWidget* window)
{
    bringForward(window);
    emit windowShown(window);
}

QWidget* WindowRouter::adopt(QWidget* window, const QString& title, QSize size, const QString& frameKey)
{
    if (!window) {
        qCWarning(lcApp).noquote() << "This build has no" << title << "window";
        return nullptr;
    }
    // The router, not Qt, decides when an adopted window is deleted: in windowWillClose, release
    // or the destructor.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!title.isEmpty())
        window->setWindowTitle(title);
    window->installEventFilter(this);
    WindowFit::keepOnScreen(window);
    // A restored frame is final: no further resizing or centring.
    if (!frameKey.isEmpty() && WindowFrames::restore(window, frameKey))
        return window;
    // Every window opens centred on the screen under the pointer, at the size its builder gave
    // it, else at its own size, never less than its content needs.
    if (!window->testAttribute(Qt::WA_Resized))
        window->resize(
            size.expandedTo(window->sizeHint()).expandedTo(window->minimumSize()).boundedTo(window->maximumSize()));
    centreOnScreen(window, QGuiApplication::screenAt(QCursor::pos()));
    return window;
}

void WindowRouter::release(QPointer<QWidget>& slot)
{
    QWidget* window = slot;
    if (!window)
        return;
    slot = nullptr;
    window->close(); // the router no longer finds it in its slot: only released
    window->removeEventFilter(this);
    window->deleteLater();
}

void WindowRouter::showDashboard()
{
    // The frame is saved before release, because release empties the slot and windowWillClose then
    // no longer knows the window as the dashboard.
    if (m_dashboard)
        WindowFrames::save(m_dashboard, SettingsKeys::mainWindowFrame);
    release(m_dashboard);
    // Every call builds a fresh dashboard in place of the old one.
    QWidget* window = m_windows.createDashboard(m_shell);
    if (window) {
        // The minimum becomes at least 800×500, keeping any larger one the builder set. The
        // 500×300 request below therefore opens at 800×500 or more.
        window->setMinimumSize(window->minimumSize().expandedTo(QSize(800, 500)));
        OwnWidgetWindows::setName(window, tr("dashboard"));
    }
    m_dashboard = adopt(window, QStringLiteral("Quillo"), QSize(500, 300), SettingsKeys::mainWindowFrame);
    if (m_dashboard)
        raise(m_dashboard);
}

void WindowRouter::showOnboarding()
{
    if (m_onboarding)
        m_onboarding->close(); // runs the router's onboarding branch, as closing it by hand would
    // Centred on its screen each time, wherever the dashboard, which shares its saved frame, was
    // left; its own place is still saved for the dashboard when it closes.
    m_onboarding = adopt(m_windows.createOnboarding(m_shell), QStringLiteral("Welcome to Quillo"), QSize(200, 200));
    if (!m_onboarding)
        return;
    // onboardingShown comes before raise's windowShown.
    emit onboardingShown();
    raise(m_onboarding);
}

void WindowRouter::showSettings()
{
    // Settings, prompt editor and vocabulary are reused while they exist, only raised again.
    if (!m_settings)
        m_settings = adopt(m_windows.createSettings(m_shell), QStringLiteral("Settings"), QSize(350, 400));
    if (m_settings)
        raise(m_settings);
}

void WindowRouter::showPromptEditor()
{
    if (!m_promptEditor)
        m_promptEditor = adopt(m_windows.createPromptEditor(m_shell), QStringLiteral("Prompt Editor"), QSize(800, 500));
    if (m_promptEditor)
        raise(m_promptEditor);
}

void WindowRouter::showVocabulary()
{
    if (!m_vocabulary)
        m_vocabulary = adopt(m_windows.createVocabulary(m_shell), QStringLiteral("Vocabulary"), QSize(480, 600));
    if (m_vocabulary)
        raise(m_vocabulary);
}

void WindowRouter::promptEditorDidFinish()
{
    qCInfo(lcApp) << "FINSIHING";
    release(m_promptEditor);
}

void WindowRouter::signInSuccessDidFinish()
{
    qCInfo(lcApp) << "FINSIHING";
    release(m_signInSuccess);
}

bool WindowRouter::isOnboardingVisible() const { return m_onboarding && m_onboarding->isVisible(); }

void WindowRouter::showSignInSuccess()
{
    // Any earlier success window is retired before a new one is built.
    release(m_signInSuccess);
    if (!m_session) {
        qCWarning(lcApp) << "No session manager: no sign-in success window";
        return;
    }
    const QString holdKey = m_platform.holdKeyMonitor ? m_platform.holdKeyMonitor->keyName() : defaultHoldKeyName();
    QStringList pickerKeys;
    if (m_platform.shortcuts) {
        // Without a picker shortcut, pickerKeys stays empty and the picker column shows its
        // caption alone.
        if (const std::optional<Shortcut> picker = m_platform.shortcuts->shortcut(ShortcutName::popupFixer))
            pickerKeys = ShortcutSymbols::displayParts(*picker);
    }
    // The guarded pointer lets a tap after the router is gone do nothing.
    auto* view = new SuccessView(*m_session, pickerKeys, holdKey, [router = QPointer<WindowRouter>(this)] {
        if (router)
            router->signInSuccessDidFinish();
    });
    m_signInSuccess = adopt(view, QStringLiteral("Quillo"), SuccessView::kSize);
    raise(m_signInSuccess);
}

void WindowRouter::confirmSignIn(const QString& email, std::function<void(bool accepted)> answer)
{
    if (m_signInConfirm)
        m_signInConfirm->close(); // answers its own question with no
    // The dialog is not adopted: no filter is installed, so its close never reaches
    // windowWillClose. The QPointer slot clears when the dialog is deleted.
    auto* dialog = new SignInConfirmDialog(email, std::move(answer));
    dialog->adjustSize();
    WindowFit::keepOnScreen(dialog);
    centreOnScreen(dialog);
    m_signInConfirm = dialog;
    raise(dialog);
}

void WindowRouter::showUpdateResult(const UpdateCheckResult& result)
{
    // The previous result window is closed; it deletes itself, which clears the slot.
    if (m_update) {
        m_update->removeEventFilter(this);
        m_update->close();
    }
    auto* window = new UpdateResultWindow(result);
    // The download request is forwarded signal-to-signal to the router's listeners.
    connect(window, &UpdateResultWindow::downloadRequested, this, &WindowRouter::downloadRequested);
    window->adjustSize();
    WindowFit::keepOnScreen(window);
    centreOnScreen(window);
    m_update = window;
    raise(window);
}

bool WindowRouter::eventFilter(QObject* watched, QEvent* event)
{
    // Close events are only observed: the event still goes on, so the window closes as usual.
    if (event->type() == QEvent::Close && watched->isWidgetType())
        windowWillClose(static_cast<QWidget*>(watched));
    // Escape closes the settings and vocabulary windows, once no control inside took the key
    // (a shortcut recorder uses it to cancel a recording).
    if (event->type() == QEvent::KeyPress && (watched == m_settings || watched == m_vocabulary)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Escape counts; Shift+Escape and similar keys pass through.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            static_cast<QWidget*>(watched)->close();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowRouter::windowWillClose(QWidget* window)
{
    if (!window)
        return;
    // The filter is removed first, so a window closed again is not handled twice.
    window->removeEventFilter(this);
    // The dashboard and onboarding share one frame, kept however they close (quitting too).
    if (window == m_dashboard || window == m_onboarding)
        WindowFrames::save(window, SettingsKeys::mainWindowFrame);
    // While quitting, frames are still saved, but slots and windows are left for the destructor.
    if (m_quitting)
        return;
    qCInfo(lcApp) << "windowWillClose";
    // Only the windows made here come this way.
    for (QPointer<QWidget>* slot : {&m_settings, &m_onboarding, &m_promptEditor, &m_dashboard, &m_vocabulary}) {
        if (*slot != window)
            continue;
        *slot = nullptr;
        // deleteLater is needed because the window is still inside its own close event.
        window->deleteLater();
        if (slot == &m_settings) {
            emit settingsClosed();
        } else if (slot == &m_onboarding) {
            qCInfo(lcApp) << "onboardingWindow closed";
            emit onboardingClosed();
        }
        return;
    }
}
