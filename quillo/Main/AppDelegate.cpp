#include "AppDelegate.h"

#include "Announcement.h"
#include "Analytics.h"
#include "AppConfig.h"
#include "NotificationCenter.h"
#include "Platform.h"
#include "Permissions.h"
#include "ShellServices.h"
#include "ShortcutService.h"
#include "StatusItem.h"
#include "Timings.h"
#include "MenuActionsWindow.h"
#include "HoldKeyMonitor.h"
#include "ReminderPopover.h"
#include "ReminderView.h"
#include "ShortcutRegistry.h"
#include "ShortcutSymbols.h"
#include "ShortcutsController.h"
#include "SignInConfirmDialog.h"
#include "SuccessView.h"
#include "VoiceShortcutText.h"
#include "WindowFit.h"
#include "WindowFrames.h"
#include "UpdateResultWindow.h"
#include "Updater.h"
#include "UserDefaults.h"
#include "AccessibilityPermission.h"
#include "SettingsKeys.h"
#include "Logging.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QCursor>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>


namespace {

AppDelegate* g_shared = nullptr;

const QStringList kNamedShortcuts = {QStringLiteral("fix"), QStringLiteral("PopupFixer"),
    QStringLiteral("HoldToTranscribe")};

// The analytics set-up runs once per process, serialised by its own lock; the lock is not held
// while anything else that might take it runs.
void setUpAnalyticsOnce()
{
    static QMutex setupLock;
    static bool done = false;
    QMutexLocker locker(&setupLock);
    if (done)
        return;
    done = true;
    Analytics::shared().setup(AppConfig::analyticsKey());
}

} // namespace

AppDelegate::AppDelegate(Platform& platform, Services services, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_services(services)
{
    Q_ASSERT(m_services.windows);
    // The session manager is created by the caller before anything else of the controller.
    // A fix interrupted by a crash or a kill must not leave the busy look for good.
    if (UserDefaults::standard().boolValue(SettingsKeys::fixxxxing, false))
        UserDefaults::standard().setBool(SettingsKeys::fixxxxing, false);
    fixxxxing = false;
    updaterController = new Updater(AppConfig::updateFeedUrl(), AppConfig::version(), this);
    connect(updaterController, &Updater::checkFinished, this, &AppDelegate::showUpdateResult);
    g_shared = this;
    // Windows closing because the application quits need none of the router's set-up work. Qt
    // closes the windows before aboutToQuit: quit() sets the flag first; this catches other ways out.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_quitting = true; });
    // The shortcut handlers are registered as soon as the controller exists.
    if (m_services.shortcuts)
        m_services.shortcuts->setupKeyboardShortcuts();
}

AppDelegate::~AppDelegate()
{
    for (QWidget* window :
        {promptManagementWindow.data(), onboardingWindow.data(), settingsWindow.data(), dashboardWindow.data(),
            vocabularyWindow.data(), updateWindow.data(), signInSuccessWindow.data(), signInConfirmWindow.data(),
            static_cast<QWidget*>(trayFallbackWindow.data()), static_cast<QWidget*>(popover.data())}) {
        if (window) {
            window->removeEventFilter(this);
            delete window;
        }
    }
    if (g_shared == this)
        g_shared = nullptr;
}

AppDelegate* AppDelegate::shared() { return g_shared; }

void AppDelegate::applicationDidFinishLaunching()
{
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, &AppDelegate::onNotification,
        Qt::UniqueConnection);
    setupMenuBar();
    // The tray icon first: what it need not wait for runs once the event loop has shown it. No
    // event is captured before (captures come from the user's actions).
    QTimer::singleShot(0, this, [this] {
        setUpAnalyticsOnce();
        updaterController->checkInBackground();
    });

    // The desktop tells its accessibility state asynchronously (it may not answer at all): the
    // event loop runs meanwhile, and the tray menu answers.
    m_platform.permissions->whenAccessibilityKnown([self = QPointer<AppDelegate>(this)] {
        if (!self)
            return;
        const bool trusted = checkAccessibilityPermission(*self->m_platform.permissions);
        const bool fullySetUp = trusted
            && self->m_platform.permissions->microphoneStatus() == Permissions::MicrophoneStatus::Authorized
            && UserDefaults::standard().boolValue(SettingsKeys::hasCompletedOnboarding, false);
        if (fullySetUp) {
            self->setupAllShortcuts();
            self->showDashboard();
        } else {
            QTimer::singleShot(Timings::current().onboardingDelayMs, self, &AppDelegate::showOnboarding);
        }
    });
    QTimer::singleShot(Timings::current().menuRebuildDelayMs, this, &AppDelegate::setupMenuBar);
}

void AppDelegate::onNotification(const QString& name)
{
    if (name == QLatin1String("hasCompletedOnboarding"))
        setupAllShortcuts();
}

void AppDelegate::setupAllShortcuts()
{
    qCInfo(lcApp) << "Setting up Fn key monitor";
    if (m_services.shortcuts)
        m_services.shortcuts->setupFnKeyMonitor();
    qCInfo(lcApp) << "Setting up hold-to-transcribe monitor";
    if (m_services.shortcuts) {
        m_services.shortcuts->setupKeyboardShortcuts();
        m_services.shortcuts->applyCustomShortcut();
    }
}

void AppDelegate::handleArguments(const QStringList& arguments)
{
    QStringList links;
    for (const QString& argument : arguments) {
        // Judged by the sign-in flow, however long or odd: here only the scheme is looked at.
        if (argument.startsWith(QLatin1String("quillo:"), Qt::CaseInsensitive))
            links << argument;
    }
    if (!links.isEmpty()) {
        handleIncomingURL(links);
        return;
    }
    if (!arguments.isEmpty())
        qCWarning(lcApp) << "Ignored" << arguments.size() << "unrecognised argument(s) from a second start";
    // A second start with nothing to hand over means the user is looking for us; without a tray
    // the menu's window is the way in, whatever else is open.
    const bool noTray = statusItem && !statusItem->isHostAvailable();
    if (noTray)
        showTrayFallback();
    if (onboardingWindow)
        raise(onboardingWindow);
    else if (!noTray)
        showDashboard();
}

void AppDelegate::handleIncomingURL(const QStringList& links)
{
    for (const QString& link : links) {
        qCInfo(lcApp) << "Received a quillo: link," << link.size() << "characters";
        emit linkReceived(link);
    }
}

// ---- Sign-in ----

void AppDelegate::showSignInSuccess()
{
    if (signInSuccessWindow) {
        QWidget* old = signInSuccessWindow;
        signInSuccessWindow = nullptr;
        old->removeEventFilter(this);
        old->close();
        old->deleteLater();
    }
    if (!m_services.session) {
        qCWarning(lcApp) << "No session manager: no sign-in success window";
        return;
    }
    const QString holdKey = m_platform.holdKeyMonitor ? m_platform.holdKeyMonitor->keyName() : defaultHoldKeyName();
    QStringList pickerKeys;
    if (m_platform.shortcuts) {
        if (const std::optional<Shortcut> picker = m_platform.shortcuts->shortcut(ShortcutName::popupFixer))
            pickerKeys = ShortcutSymbols::displayParts(*picker);
    }
    auto* view = new SuccessView(*m_services.session, pickerKeys, holdKey, [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->signInSuccessDidFinish();
    });
    signInSuccessWindow = adoptWindow(view, QStringLiteral("Quillo"), SuccessView::kSize);
    raise(signInSuccessWindow);
}

void AppDelegate::signInSucceeded()
{
    showSignInSuccess();
    // The onboarding ends only once the sign-in succeeded.
    if (onboardingWindow)
        onboardingWindow->close();
}

void AppDelegate::confirmSignIn(const QString& email, std::function<void(bool accepted)> answer)
{
    if (signInConfirmWindow)
        signInConfirmWindow->close(); // answers its own question with no
    auto* dialog = new SignInConfirmDialog(email, std::move(answer));
    dialog->adjustSize();
    WindowFit::keepOnScreen(dialog);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    signInConfirmWindow = dialog;
    raise(dialog);
}

bool AppDelegate::isOnboardingVisible() const { return onboardingWindow && onboardingWindow->isVisible(); }

void AppDelegate::showNotice(const QString& message)
{
    qCInfo(lcApp) << "Notice shown," << message.size() << "characters";
    if (statusItem && statusItem->isHostAvailable()) {
        statusItem->showMessage(QStringLiteral("Quillo"), message);
        return;
    }
    // No tray to speak through: a small label near the top of the screen for a few seconds.
    auto* label = new NoticeLabel(message);
    label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    label->setWordWrap(true);
    label->setMaximumWidth(420);
    label->setMargin(12);
    label->setStyleSheet(QStringLiteral("background: rgba(30,30,34,235); color: white; border-radius: 10px;"));
    label->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        label->move(area.center().x() - label->width() / 2, area.top() + 48);
    }
    label->show();
    QTimer::singleShot(Timings::current().noticeMs, label, &QWidget::close);
    emit noticeShown(message);
}

// ---- Windows and the close router ----

QWidget* AppDelegate::adoptWindow(QWidget* window, const QString& title, QSize size, const QString& frameKey)
{
    if (!window) {
        qCWarning(lcApp).noquote() << "This build has no" << title << "window";
        return nullptr;
    }
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!title.isEmpty())
        window->setWindowTitle(title);
    window->installEventFilter(this);
    WindowFit::keepOnScreen(window);
    if (!frameKey.isEmpty() && WindowFrames::restore(window, frameKey))
        return window;
    // Every window opens centred on the screen under the pointer, at the size its builder gave
    // it, else at its own size, never less than its content needs.
    if (!window->testAttribute(Qt::WA_Resized))
        window->resize(
            size.expandedTo(window->sizeHint()).expandedTo(window->minimumSize()).boundedTo(window->maximumSize()));
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()) ? QGuiApplication::screenAt(QCursor::pos())
                                                                    : QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    return window;
}

void AppDelegate::raise(QWidget* window)
{
    qCInfo(lcApp).noquote() << "Showing"
                            << (window->objectName().isEmpty() ? QStringLiteral("a window") : window->objectName());
    window->show();
    window->raise();
    window->activateWindow();
    emit windowShown(window);
}

void AppDelegate::showDashboard()
{
    if (dashboardWindow) {
        QWidget* old = dashboardWindow;
        WindowFrames::save(old, SettingsKeys::mainWindowFrame);
        dashboardWindow = nullptr;
        old->removeEventFilter(this);
        old->close();
        old->deleteLater();
    }
    QWidget* window = m_services.windows->createDashboard();
    if (window)
        window->setMinimumSize(window->minimumSize().expandedTo(QSize(800, 500)));
    dashboardWindow = adoptWindow(window, QStringLiteral("Quillo"), QSize(500, 300), SettingsKeys::mainWindowFrame);
    if (dashboardWindow)
        raise(dashboardWindow);
}

void AppDelegate::showOnboarding()
{
    if (onboardingWindow) {
        QWidget* old = onboardingWindow;
        old->close(); // runs the router's onboarding branch, as closing it by hand would
        old->deleteLater();
    }
    onboardingWindow = adoptWindow(m_services.windows->createOnboarding(), QStringLiteral("Welcome to Quillo"),
        QSize(200, 200), SettingsKeys::mainWindowFrame);
    if (!onboardingWindow)
        return;
    if (m_services.shortcuts) {
        for (const QString& name : kNamedShortcuts)
            m_services.shortcuts->setEnabled({name}, false);
    }
    raise(onboardingWindow);
}

void AppDelegate::showSettings()
{
    if (!settingsWindow)
        settingsWindow = adoptWindow(m_services.windows->createSettings(), QStringLiteral("Settings"), QSize(350, 400));
    if (settingsWindow)
        raise(settingsWindow);
}

void AppDelegate::showPromptEditor()
{
    if (!promptManagementWindow)
        promptManagementWindow = adoptWindow(m_services.windows->createPromptEditor(), QStringLiteral("Prompt Editor"),
            QSize(800, 500));
    if (promptManagementWindow)
        raise(promptManagementWindow);
}

void AppDelegate::showVocabulary()
{
    if (!vocabularyWindow)
        vocabularyWindow = adoptWindow(m_services.windows->createVocabulary(), QStringLiteral("Vocabulary"),
            QSize(480, 600));
    if (vocabularyWindow)
        raise(vocabularyWindow);
}

void AppDelegate::promptEditorDidFinish() { closeWindowField(&AppDelegate::promptManagementWindow); }

void AppDelegate::closeWindowField(QPointer<QWidget> AppDelegate::*field)
{
    qCInfo(lcApp) << "FINSIHING";
    AppDelegate* delegate = shared();
    if (!delegate)
        return;
    QPointer<QWidget>& slot = delegate->*field;
    if (QWidget* window = slot) {
        slot = nullptr;
        window->close(); // the router no longer finds it in the field: only released
        window->removeEventFilter(delegate);
        window->deleteLater();
    }
}

// ---- The reminder at the tray icon ----

void AppDelegate::showReminderPopover()
{
    if (!statusItem || !statusItem->isHostAvailable()) {
        qCInfo(lcApp) << "No tray icon to show the reminder at";
        return;
    }
    if (popover) {
        popover->close();
        popover->deleteLater();
    }
    const QString holdKey = m_platform.holdKeyMonitor ? m_platform.holdKeyMonitor->keyName() : defaultHoldKeyName();
    const QString promptText = m_services.shortcuts
        ? m_services.shortcuts->displayText(ShortcutName::popupFixer).value_or(QString())
        : QString();
    auto* view = new ReminderView(QString(), promptText, holdKey);
    connect(view, &ReminderView::closeRequested, this, &AppDelegate::togglePopover);
    popover = new ReminderPopover(view);
    popover->showAt(statusItem->geometry());
    QTimer::singleShot(Timings::current().reminderPopoverMs, popover.data(), &QWidget::close);
}

void AppDelegate::togglePopover()
{
    if (!statusItem || !popover)
        return;
    if (popover->isVisible())
        popover->close();
    else
        popover->showAt(statusItem->geometry());
}

void AppDelegate::showUpdateResult(const UpdateCheckResult& result)
{
    if (updateWindow) {
        updateWindow->removeEventFilter(this);
        updateWindow->close();
    }
    auto* window = new UpdateResultWindow(result);
    connect(window, &UpdateResultWindow::downloadRequested, this,
        [this](const QUrl& page) { openPage(page.toString()); });
    window->adjustSize();
    WindowFit::keepOnScreen(window);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    updateWindow = window;
    raise(window);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType())
        windowWillClose(static_cast<QWidget*>(watched));
    // Qt matches a shortcut only in a window that shows its action, and the tray menu's own
    // window does not count: "Quit ⌃Q" is taken here while the menu is open.
    if (event->type() == QEvent::KeyPress && watched == m_menu) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* action : m_menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty()
                && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                m_menu->hide();
                action->trigger();
                return true;
            }
        }
    }
    // Escape closes the settings and vocabulary windows, once no control inside took the key
    // (a shortcut recorder uses it to cancel a recording).
    if (event->type() == QEvent::KeyPress && (watched == settingsWindow || watched == vocabularyWindow)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            static_cast<QWidget*>(watched)->close();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::windowWillClose(QWidget* window)
{
    if (!window)
        return;
    window->removeEventFilter(this);
    // The dashboard and onboarding share one frame, kept however they close (quitting too).
    if (window == dashboardWindow || window == onboardingWindow)
        WindowFrames::save(window, SettingsKeys::mainWindowFrame);
    if (m_quitting)
        return;
    qCInfo(lcApp) << "windowWillClose";
    // Only the windows made here come this way; the panels' controllers forget their own.
    auto release = [window] { window->deleteLater(); };
    if (settingsWindow == window) {
        QTimer::singleShot(0, this, &AppDelegate::setupMenuBar);
        settingsWindow = nullptr;
        release();
    } else if (onboardingWindow == window) {
        qCInfo(lcApp) << "onboardingWindow closed";
        onboardingWindow = nullptr;
        release();
        setupMenuBar();
        if (m_services.shortcuts)
            m_services.shortcuts->setupFnKeyMonitor();
        setupAllShortcuts();
        if (m_services.shortcuts) {
            for (const QString& name :
                {QStringLiteral("fix"), QStringLiteral("HoldToTranscribe"), QStringLiteral("PopupFixer")})
                m_services.shortcuts->setEnabled({name}, true);
        }
    } else if (promptManagementWindow == window) {
        promptManagementWindow = nullptr;
        release();
    } else if (dashboardWindow == window) {
        dashboardWindow = nullptr;
        release();
    } else if (vocabularyWindow == window) {
        vocabularyWindow = nullptr;
        release();
    }
}
