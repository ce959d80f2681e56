#include "AppDelegate.h"

#include "AccessibilityPermission.h"
#include "Analytics.h"
#include "AppConfig.h"
#include "FocusRings.h"
#include "FocusedButtonKeys.h"
#include "Logging.h"
#include "Notices.h"
#include "OwnWidgetWindows.h"
#include "Permissions.h"
#include "Platform.h"
#include "SettingsKeys.h"
#include "ShortcutService.h"
#include "ShortcutsController.h"
#include "StatusItem.h"
#include "StatusMenu.h"
#include "Timings.h"
#include "Updater.h"
#include "UserDefaults.h"
#include "WindowRouter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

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
    new FocusedButtonKeys(this); // in every window we show, panels and dialogs included
    new FocusRings(this);
    // A fix interrupted by a crash or a kill must not leave the busy flag set for good.
    if (UserDefaults::standard().boolValue(SettingsKeys::fixxxxing, false))
        UserDefaults::standard().setBool(SettingsKeys::fixxxxing, false);
    m_updater = new Updater(AppConfig::updateFeedUrl(), AppConfig::version(), this);

    m_windows = std::make_unique<WindowRouter>(platform, *m_services.windows, *this, m_services.session);
    connect(m_updater, &Updater::checkFinished, m_windows.get(), &WindowRouter::showUpdateResult);
    connect(m_windows.get(), &WindowRouter::downloadRequested, this,
        [this](const QUrl& page) { openPage(page.toString()); });
    connect(m_windows.get(), &WindowRouter::onboardingShown, this, &AppDelegate::onboardingShown);
    connect(m_windows.get(), &WindowRouter::onboardingClosed, this, &AppDelegate::onboardingClosed);
    connect(m_windows.get(), &WindowRouter::settingsClosed, this,
        [this] { QTimer::singleShot(0, this, &AppDelegate::rebuildMenu); });

    m_menu = std::make_unique<StatusMenu>(platform, *m_services.windows);
    m_notices = new Notices(*m_menu, this);
    connect(m_notices, &Notices::shown, this, &AppDelegate::noticeShown);
    m_menu->setShortcutService(m_services.shortcuts);
    connect(m_menu.get(), &StatusMenu::windowRequested, this, &AppDelegate::openWindow);
    connect(m_menu.get(), &StatusMenu::pageRequested, this, &AppDelegate::openPage);
    connect(m_menu.get(), &StatusMenu::updateCheckRequested, m_updater, &Updater::checkForUpdates);
    connect(m_menu.get(), &StatusMenu::quitRequested, this, &AppDelegate::quit);

    // Windows closing because the application quits need none of the router's set-up work. Qt
    // closes the windows before aboutToQuit: quit() sets the flag first; this catches other ways out.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_quitting = true;
        m_windows->setQuitting();
    });
    // The shortcut handlers are registered as soon as the controller exists.
    if (m_services.shortcuts)
        m_services.shortcuts->setupKeyboardShortcuts();
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setShortcutService(ShortcutService* shortcuts)
{
    m_services.shortcuts = shortcuts;
    m_menu->setShortcutService(shortcuts);
}

void AppDelegate::applicationDidFinishLaunching()
{
    rebuildMenu();
    // The tray icon first: what it need not wait for runs once the event loop has shown it. No
    // event is captured before (captures come from the user's actions).
    QTimer::singleShot(0, this, [this] {
        setUpAnalyticsOnce();
        m_updater->checkInBackground();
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
            self->m_windows->showDashboard();
        } else {
            QTimer::singleShot(Timings::current().onboardingDelayMs, self->m_windows.get(),
                &WindowRouter::showOnboarding);
        }
    });
    QTimer::singleShot(Timings::current().menuRebuildDelayMs, this, &AppDelegate::rebuildMenu);
}

void AppDelegate::setupAllShortcuts()
{
    if (m_services.shortcuts)
        m_services.shortcuts->setupAllShortcuts();
}

void AppDelegate::rebuildMenu() { m_menu->rebuild(); }

void AppDelegate::showReminderPopover() { m_menu->showReminderPopover(); }

void AppDelegate::onboardingCompleted() { setupAllShortcuts(); }

void AppDelegate::promptEditorDidFinish() { m_windows->promptEditorDidFinish(); }

void AppDelegate::openWindow(ShellWindows::Kind kind)
{
    switch (kind) {
    case ShellWindows::Kind::Dashboard:
        m_windows->showDashboard();
        break;
    case ShellWindows::Kind::Onboarding:
        m_windows->showOnboarding();
        break;
    case ShellWindows::Kind::Settings:
        m_windows->showSettings();
        break;
    case ShellWindows::Kind::PromptEditor:
        m_windows->showPromptEditor();
        break;
    case ShellWindows::Kind::Vocabulary:
        m_windows->showVocabulary();
        break;
    }
}

// The onboarding holds the named shortcuts back while it is open (its pages record and try them).
void AppDelegate::onboardingShown()
{
    if (!m_services.shortcuts)
        return;
    for (const QString& name : ShortcutsController::allNames())
        m_services.shortcuts->setEnabled({name}, false);
}

void AppDelegate::onboardingClosed()
{
    rebuildMenu();
    if (m_services.shortcuts)
        m_services.shortcuts->setupFnKeyMonitor();
    setupAllShortcuts();
    if (!m_services.shortcuts)
        return;
    // One call each, the fix key first and the picker last.
    for (const QString& name : {ShortcutName::fix, ShortcutName::holdToTranscribe, ShortcutName::popupFixer})
        m_services.shortcuts->setEnabled({name}, true);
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
    const bool noTray = m_menu->statusItem() && !m_menu->isTrayAvailable();
    if (noTray)
        m_menu->showTrayFallback();
    if (QWidget* onboarding = m_windows->onboardingWindow())
        WindowRouter::bringForward(onboarding);
    else if (!noTray)
        m_windows->showDashboard();
}

void AppDelegate::handleIncomingURL(const QStringList& links)
{
    for (const QString& link : links) {
        qCInfo(lcApp) << "Received a quillo: link," << link.size() << "characters";
        emit linkReceived(link);
    }
}

void AppDelegate::signInSucceeded()
{
    m_windows->showSignInSuccess();
    // The onboarding ends only once the sign-in succeeded.
    if (QWidget* onboarding = m_windows->onboardingWindow())
        onboarding->close();
}

void AppDelegate::confirmSignIn(const QString& email, std::function<void(bool accepted)> answer)
{
    m_windows->confirmSignIn(email, std::move(answer));
}

bool AppDelegate::isOnboardingVisible() const { return m_windows->isOnboardingVisible(); }

QString AppDelegate::ownWindowName(quint64 window) const { return OwnWidgetWindows::nameOf(window); }

void AppDelegate::showNotice(const QString& message) { m_notices->show(message); }

void AppDelegate::showTextNotice(const TextNotice& notice) { m_notices->show(notice); }

namespace {

// The notice for files that could not be written: each named as the user knows it.
QString unwritableNotice(const UserDefaults& defaults, const QStringList& files)
{
    const bool settingsFile = files.contains(defaults.filePath());
    const QString changes = settingsFile ? QStringLiteral("changes you make")
        : files.size() == 1              ? QStringLiteral("changes you make to it")
                                         : QStringLiteral("changes you make to them");
    return QStringLiteral("Quillo cannot write %1, so %2 will not be kept.")
        .arg(defaults.saving().filesForUser(files), changes);
}

} // namespace

void AppDelegate::tellUnwritableStores(UserDefaults& defaults)
{
    if (defaults.saving().foundUnwritableFile()) {
        showNotice(unwritableNotice(defaults, {defaults.filePath()}));
        return;
    }
    auto failed = std::make_shared<QMetaObject::Connection>();
    auto written = std::make_shared<QMetaObject::Connection>();
    auto notSavedYet = std::make_shared<QString>(); // the notice given while the write retries
    *failed = connect(&defaults.saving(), &UserDefaultsSaving::writeFailed, this,
        [this, &defaults, failed, written, notSavedYet](const QStringList& files, bool retrying) {
        if (retrying) {
            *notSavedYet = QStringLiteral("Quillo cannot write its settings file (%1) while another program "
                                          "holds its lock, so changes you make are not saved yet. Quillo keeps "
                                          "trying.")
                               .arg(defaults.filePath());
            showNotice(*notSavedYet);
            return;
        }
        disconnect(*failed);
        disconnect(*written);
        showNotice(unwritableNotice(defaults, files));
    });
    *written = connect(&defaults.saving(), &UserDefaultsSaving::writtenAgain, this, [this, &defaults, notSavedYet] {
        if (notSavedYet->isEmpty())
            return;
        if (!m_notices->withdraw(*notSavedYet))
            showNotice(QStringLiteral("Quillo has now written its settings file (%1): your changes are saved.")
                           .arg(defaults.filePath()));
        notSavedYet->clear();
    });
}

void AppDelegate::openPage(const QString& url)
{
    if (!QDesktopServices::openUrl(QUrl(url)))
        qCWarning(lcApp) << "No browser could open" << url;
}

void AppDelegate::quit()
{
    m_quitting = true;
    m_windows->setQuitting();
    QCoreApplication::quit();
}
