// The tray item and its menu. The menu is never edited in place: every change rebuilds it.
#include "AppConfig.h"
#include "AppDelegate.h"
#include "Platform.h"
#include "ShellServices.h"
#include "ShortcutService.h"
#include "MenuActionsWindow.h"
#include "StatusItem.h"
#include "TrayIcon.h"
#include "Updater.h"
#include "UserDefaults.h"
#include "SupportedLanguages.h"
#include "SettingsKeys.h"
#include "Logging.h"

#include <QAction>
#include <QCursor>
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QTimer>


namespace {

// Both settings keys are read in several places below: the stored list of preferred languages and
// the dictation language.
const QString kPreferred = SettingsKeys::userPreferredLanguages;
const QString kDefault = SettingsKeys::defaultLanguage;

QStringList preferredLanguages()
{
    // A stored list, even an empty one, is used as it is; only a missing value falls back to
    // English.
    return UserDefaults::standard().stringArray(kPreferred).value_or(QStringList{QStringLiteral("English")});
}

QString defaultLanguage(const QStringList& preferred)
{
    // A stored default wins even when it is no longer in the preferred list; otherwise the first
    // preferred name is used, or English for an empty list. Example: nothing stored and preferred
    // {"French","German"} gives French.
    if (auto stored = UserDefaults::standard().stringValue(kDefault))
        return *stored;
    return preferred.isEmpty() ? QStringLiteral("English") : preferred.first();
}

// "Fix current line: ⌥S" and "Open prompt picker: ⌥J", for the names that have a shortcut.
void addShortcutLines(QMenu* menu, const ShortcutService* shortcuts)
{
    // Before a shortcut service is set, the menu simply has no shortcut lines.
    if (!shortcuts)
        return;
    if (auto text = shortcuts->displayText(QStringLiteral("fix")))
        menu->addAction(QStringLiteral("Fix current line: ") + *text)->setEnabled(false);
    if (auto text = shortcuts->displayText(QStringLiteral("PopupFixer")))
        menu->addAction(QStringLiteral("Open prompt picker: ") + *text)->setEnabled(false);
}

// Qt flips a checkable action before telling us; the toggle acts on the state the user saw.
void connectLanguageToggle(QAction* action, bool shownChecked, AppDelegate* delegate)
{
    QObject::connect(action, &QAction::triggered, delegate, [delegate, action, shownChecked] {
        // Putting back the state the user saw lets toggleLanguage read isChecked() as what was on
        // screen, so checked means "remove".
        action->setChecked(shownChecked);
        delegate->toggleLanguage(action);
    });
}

// The preferred languages checked, then (only when every one of them is a supported name) the
// other supported names unchecked, in code-point order.
void fillConfigureLanguages(QMenu* configure, const QStringList& preferred, AppDelegate* delegate)
{
    for (const QString& name : preferred) {
        QAction* action = configure->addAction(name);
        action->setCheckable(true);
        action->setChecked(true);
        connectLanguageToggle(action, true, delegate);
    }
    // A single custom name among the preferred ones hides the whole list of other languages.
    if (!std::all_of(preferred.begin(), preferred.end(), isSupportedLanguageName))
        return;
    configure->addSeparator();
    QStringList others;
    for (const QString& name : supportedLanguageNames()) {
        if (!preferred.contains(name))
            others << name;
    }
    std::sort(others.begin(), others.end());
    for (const QString& name : std::as_const(others)) {
        QAction* action = configure->addAction(name);
        action->setCheckable(true);
        action->setChecked(false);
        connectLanguageToggle(action, false, delegate);
    }
}

// "Languages": the "Configure Languages" submenu, then the preferred languages with the
// dictation language checked.
void addLanguagesMenu(QMenu* menu, AppDelegate* delegate)
{
    const QStringList preferred = preferredLanguages();
    const QString current = defaultLanguage(preferred);
    QMenu* languages = menu->addMenu(QStringLiteral("Languages"));
    fillConfigureLanguages(languages->addMenu(QStringLiteral("Configure Languages")), preferred, delegate);
    languages->addSeparator();
    languages->addAction(QStringLiteral("Current Languages:"))->setEnabled(false);
    for (const QString& name : preferred) {
        QAction* action = languages->addAction(name);
        action->setCheckable(true);
        // An item is checked only where it matches the default, so a default missing from the list
        // leaves no item checked.
        action->setChecked(name == current);
        // Choosing an item stores its text as the dictation default and rebuilds the menu.
        QObject::connect(action, &QAction::triggered, delegate,
            [delegate, action] { delegate->selectLanguage(action); });
    }
}

// The windows this build can make.
void addWindowItems(QMenu* menu, const ShellWindows& windows, AppDelegate* delegate)
{
    using Kind = ShellWindows::Kind;
    // A kind the builder does not provide gets no item at all, not a disabled one.
    auto add = [&](Kind kind, const QString& title, void (AppDelegate::*open)()) {
        if (windows.provides(kind))
            QObject::connect(menu->addAction(title), &QAction::triggered, delegate, open);
    };
    add(Kind::Settings, QStringLiteral("Setting…"), &AppDelegate::showSettingsWindowC);
    add(Kind::PromptEditor, QStringLiteral("Prompt editor"), &AppDelegate::promptScreenView);
    add(Kind::Vocabulary, QStringLiteral("Vocabulary"), &AppDelegate::vocabularyView);
    add(Kind::Onboarding, QStringLiteral("Onboarding"), &AppDelegate::onboardingFlowC);
}

void addPageItems(QMenu* menu, AppDelegate* delegate)
{
    QObject::connect(menu->addAction(QStringLiteral("✨Follow on X")), &QAction::triggered, delegate,
        &AppDelegate::openQuilloAIWebsite);
    QObject::connect(menu->addAction(QStringLiteral("Open Website")), &QAction::triggered, delegate,
        &AppDelegate::openQuilloWebsite);
    QObject::connect(menu->addAction(QStringLiteral("Submit feedback or bug")), &QAction::triggered, delegate,
        &AppDelegate::submitFeedback);
}

void addUpdateAndQuitItems(QMenu* menu, AppDelegate* delegate)
{
    QObject::connect(menu->addAction(QStringLiteral("Check for Updates…")), &QAction::triggered, delegate,
        &AppDelegate::checkForUpdates);
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The connection is queued so that quitting runs after the menu has finished handling the
    // click.
    QObject::connect(quit, &QAction::triggered, delegate, &AppDelegate::quit, Qt::QueuedConnection);
}

} // namespace

void AppDelegate::setupMenuBar()
{
    // A rebuild asked for while the menu is showing is postponed, not lost.
    if (deferWhileMenuOpen())
        return;
    qCInfo(lcApp) << "setupMenuBar";
    // The menu has no parent: installMenu keeps it in m_menu and schedules the previous menu for
    // deletion, so each build replaces the whole menu.
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("statusMenu"));
    menu->installEventFilter(this);
    addShortcutLines(menu, m_services.shortcuts);
    menu->addSeparator();
    addLanguagesMenu(menu, this);
    menu->addSeparator();
    addWindowItems(menu, *m_services.windows, this);
    menu->addSeparator();
    addPageItems(menu, this);
    menu->addSeparator();
    addUpdateAndQuitItems(menu, this);
    installMenu(menu);
}

// Replacing the menu while the user has it open would close it under the pointer: rebuild once it
// closes instead.
bool AppDelegate::deferWhileMenuOpen()
{
    if (!m_menu || !m_menu->isVisible())
        return false;
    // Only one deferred rebuild is queued, however many requests arrive while the menu is open.
    if (!m_rebuildWhenHidden) {
        m_rebuildWhenHidden = true;
        // SingleShotConnection drops the connection after the first hide, so a later hide of this
        // same menu triggers nothing.
        connect(
            m_menu, &QMenu::aboutToHide, this,
            [this] {
            // The zero-delay timer runs the rebuild after aboutToHide returns, so the old menu is
            // not replaced inside its own hide handling.
            QTimer::singleShot(0, this, [this] {
                m_rebuildWhenHidden = false;
                setupMenuBar();
            });
            },
            Qt::SingleShotConnection);
    }
    return true;
}

// Gives the tray item (made by the first build) its image and the new menu.
void AppDelegate::installMenu(QMenu* menu)
{
    // The tray item exists only after the first build, so it is created and connected only once.
    const bool firstBuild = !statusItem;
    if (firstBuild) {
        statusItem = m_platform.statusItems->create();
        connect(statusItem.get(), &StatusItem::hostAvailabilityChanged, this, &AppDelegate::trayHostChanged);
        // A left click opens the menu too, as the menu-bar item does.
        connect(statusItem.get(), &StatusItem::activated, this, [this] {
            // The click pops up whichever menu is current at that moment, not the menu of the
            // first build.
            if (m_menu)
                m_menu->popup(QCursor::pos());
        });
    }
    // Each rebuild also refreshes the icon for the current fixxxxing state.
    statusItem->setIcon(trayIcon(fixxxxing));
    QMenu* previous = m_menu;
    m_menu = menu;
    statusItem->setMenu(menu);
    if (trayFallbackWindow)
        trayFallbackWindow->setMenu(menu);
    if (firstBuild)
        statusItem->show();
    // deleteLater is used because the old menu may still be handling events, such as the
    // aboutToHide that led to this rebuild.
    if (previous)
        previous->deleteLater();
    // The counter and the signal let observers tell one build from the next.
    ++m_menuBuilds;
    emit menuRebuilt();
    // Without a tray host the fallback window is offered at most once, until a tray appears again.
    if (!statusItem->isHostAvailable() && !m_trayFallbackOffered)
        showTrayFallback();
}

void AppDelegate::trayHostChanged(bool available)
{
    if (available) {
        // The tray shows the same actions again: the stand-in window goes.
        qCInfo(lcApp) << "A system tray appeared";
        // Resetting the flag lets a later loss of the tray offer the window again.
        m_trayFallbackOffered = false;
        if (trayFallbackWindow)
            trayFallbackWindow->close();
    } else if (!m_trayFallbackOffered) {
        showTrayFallback();
    }
}

// Without a tray nothing would show the menu: a window offers its actions instead.
void AppDelegate::showTrayFallback()
{
    // The flag is set first, so neither installMenu nor trayHostChanged offers the window a second
    // time.
    m_trayFallbackOffered = true;
    qCWarning(lcApp)
        << "No system tray is available on this desktop: opening the Quillo window so Quillo stays reachable";
    // A new window is made only when none is held, and WA_DeleteOnClose deletes it when it is
    // closed.
    if (!trayFallbackWindow) {
        auto* window = new MenuActionsWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setMenu(m_menu);
        trayFallbackWindow = window;
    }
    raise(trayFallbackWindow);
}

void AppDelegate::toggleLanguage(QAction* sender)
{
    QStringList list = preferredLanguages();
    const QString title = sender->text();
    // Checked in the menu means the language is being removed; unchecked means it is being added.
    if (sender->isChecked()) {
        list.removeAll(title);
        // The list never ends up empty: removing the last language leaves English.
        if (list.isEmpty())
            list = {QStringLiteral("English")};
        const auto stored = UserDefaults::standard().stringValue(kDefault);
        // If the removed language was the dictation default, the first remaining one takes its
        // place. Example: list {English, French} with default French, untick French, and the
        // result is list {English} with default English.
        if (stored && *stored == title)
            UserDefaults::standard().setString(kDefault, list.first());
    } else if (!list.contains(title)) {
        list << title;
    }
    UserDefaults::standard().setStringArray(kPreferred, list);
    setupMenuBar();
}

void AppDelegate::selectLanguage(QAction* sender)
{
    UserDefaults::standard().setString(kDefault, sender ? sender->text() : QString());
    setupMenuBar();
}

void AppDelegate::openPage(const QString& url)
{
    // A failed open is only logged, and the user sees no message.
    if (!QDesktopServices::openUrl(QUrl(url)))
        qCWarning(lcApp) << "No browser could open" << url;
}

void AppDelegate::openQuilloAIWebsite() { openPage(QStringLiteral("https://x.com/quilloapp")); }

void AppDelegate::openQuilloWebsite() { openPage(AppConfig::websiteUrl().toString()); }

void AppDelegate::submitFeedback() { openPage(AppConfig::websiteUrl().toString() + QStringLiteral("/feedback")); }

void AppDelegate::checkForUpdates() { updaterController->checkForUpdates(); }

void AppDelegate::quit()
{
    m_quitting = true;
    // The flag is set before quit(), so it is already true for anything that runs as the event
    // loop ends.
    QCoreApplication::quit();
}
