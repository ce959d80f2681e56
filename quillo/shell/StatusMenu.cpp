/*
 * Builds the tray icon's menu from the stored language settings, the shortcuts and the windows
 * this build can make, and rebuilds the whole menu after each change it makes itself. The first
 * build creates the tray item; each later build swaps in a new menu and schedules the old one for
 * deletion. While no tray host is present, a window offers the same menu. It also owns the
 * reminder popover shown at the tray icon. Every user choice other than language changes leaves as
 * a signal for the application controller to act on.
 */
#include "StatusMenu.h"

#include "AppConfig.h"
#include "HoldKeyMonitor.h"
#include "Logging.h"
#include "MenuActionsWindow.h"
#include "Platform.h"
#include "ReminderPopover.h"
#include "ReminderView.h"
#include "SettingsKeys.h"
#include "ShortcutService.h"
#include "ShortcutsController.h"
#include "StatusItem.h"
#include "SupportedLanguages.h"
#include "Timings.h"
#include "TrayIcon.h"
#include "UserDefaults.h"
#include "VoiceShortcutText.h"
#include "WindowRouter.h"

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace {

const QString kPreferred = SettingsKeys::userPreferredLanguages;
const QString kDefault = SettingsKeys::defaultLanguage;

// The stored list, or `English` only when nothing is stored; a stored empty list comes back empty.
QStringList preferredLanguages()
{
    return UserDefaults::standard().stringArray(kPreferred).value_or(QStringList{QStringLiteral("English")});
}

// A stored default wins even when it is not in the preferred list; otherwise the first preferred
// name, or `English` for an empty list.
QString defaultLanguage(const QStringList& preferred)
{
    if (auto stored = UserDefaults::standard().stringValue(kDefault))
        return *stored;
    return preferred.isEmpty() ? QStringLiteral("English") : preferred.first();
}

} // namespace

StatusMenu::StatusMenu(Platform& platform, const ShellWindows& windows, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_windows(windows)
{
}

// Neither window has a Qt parent, so both are deleted here; a `QPointer` that is already null
// makes the delete a no-op.
StatusMenu::~StatusMenu()
{
    delete m_fallbackWindow.data();
    delete m_popover.data();
}

// False until the first `rebuild()` has created the tray item.
bool StatusMenu::isTrayAvailable() const { return m_statusItem && m_statusItem->isHostAvailable(); }

void StatusMenu::rebuild()
{
    if (deferWhileMenuOpen())
        return;
    qCInfo(lcApp) << "setupMenuBar";
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("statusMenu"));
    // The filter lets `Ctrl+Q` reach the Quit action while this menu is open.
    menu->installEventFilter(this);
    addShortcutLines(menu);
    menu->addSeparator();
    addLanguagesMenu(menu);
    menu->addSeparator();
    addWindowItems(menu);
    menu->addSeparator();
    addPageAndQuitItems(menu);
    install(menu);
}

// "Fix current line: ⌥S" and "Open prompt picker: ⌥J", for the names that have a shortcut.
void StatusMenu::addShortcutLines(QMenu* menu) const
{
    // Until the shortcuts controller is set, no shortcut lines are shown; the lines are disabled
    // because they only inform.
    if (!m_shortcuts)
        return;
    if (auto text = m_shortcuts->displayText(ShortcutName::fix))
        menu->addAction(QStringLiteral("Fix current line: ") + *text)->setEnabled(false);
    if (auto text = m_shortcuts->displayText(ShortcutName::popupFixer))
        menu->addAction(QStringLiteral("Open prompt picker: ") + *text)->setEnabled(false);
}

// Qt flips a checkable action before telling us; the toggle acts on the state the user saw.
void StatusMenu::addLanguageToggle(QMenu* menu, const QString& name, bool checked)
{
    QAction* action = menu->addAction(name);
    action->setCheckable(true);
    action->setChecked(checked);
    // `checked` is the state at build time. Example: a checked `French` is clicked, Qt unchecks
    // it, the handler checks it again, and `toggleLanguage` therefore removes `French` from the
    // list.
    connect(action, &QAction::triggered, this, [this, action, checked] {
        action->setChecked(checked);
        toggleLanguage(action);
    });
}

// The preferred languages checked, then (only when every one of them is a supported name) the
// other supported names unchecked, in code-point order.
void StatusMenu::fillConfigureLanguages(QMenu* configure, const QStringList& preferred)
{
    for (const QString& name : preferred)
        addLanguageToggle(configure, name, true);
    // If any preferred name is not a supported one, the other supported names are left out
    // entirely.
    if (!std::all_of(preferred.begin(), preferred.end(), isSupportedLanguageName))
        return;
    configure->addSeparator();
    QStringList others;
    for (const QString& name : supportedLanguageNames()) {
        if (!preferred.contains(name))
            others << name;
    }
    std::sort(others.begin(), others.end());
    for (const QString& name : std::as_const(others))
        addLanguageToggle(configure, name, false);
}

// "Languages": the "Configure Languages" submenu, then the preferred languages with the
// dictation language checked.
void StatusMenu::addLanguagesMenu(QMenu* menu)
{
    const QStringList preferred = preferredLanguages();
    const QString current = defaultLanguage(preferred);
    QMenu* languages = menu->addMenu(QStringLiteral("Languages"));
    fillConfigureLanguages(languages->addMenu(QStringLiteral("Configure Languages")), preferred);
    languages->addSeparator();
    languages->addAction(QStringLiteral("Current Languages:"))->setEnabled(false);
    for (const QString& name : preferred) {
        QAction* action = languages->addAction(name);
        action->setCheckable(true);
        // When the current language is not among the preferred ones, no entry is checked.
        action->setChecked(name == current);
        // Qt's own flip of the check mark does not matter here: `selectLanguage` stores the name
        // and rebuilds the menu.
        connect(action, &QAction::triggered, this, [this, action] { selectLanguage(action); });
    }
}

// The windows this build can make.
void StatusMenu::addWindowItems(QMenu* menu)
{
    using Kind = ShellWindows::Kind;
    auto add = [&](Kind kind, const QString& title) {
        // A kind the build cannot make gets no item at all.
        if (m_windows.provides(kind))
            connect(menu->addAction(title), &QAction::triggered, this, [this, kind] { emit windowRequested(kind); });
    };
    add(Kind::Settings, QStringLiteral("Setting…"));
    add(Kind::PromptEditor, QStringLiteral("Prompt editor"));
    add(Kind::Vocabulary, QStringLiteral("Vocabulary"));
    add(Kind::Onboarding, QStringLiteral("Onboarding"));
}

void StatusMenu::addPageAndQuitItems(QMenu* menu)
{
    auto page = [&](const QString& title, const QString& url) {
        connect(menu->addAction(title), &QAction::triggered, this, [this, url] { emit pageRequested(url); });
    };
    page(QStringLiteral("✨Follow on X"), QStringLiteral("https://x.com/quilloapp"));
    page(QStringLiteral("Open Website"), AppConfig::websiteUrl().toString());
    page(QStringLiteral("Submit feedback or bug"), AppConfig::websiteUrl().toString() + QStringLiteral("/feedback"));
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Check for Updates…")), &QAction::triggered, this,
        &StatusMenu::updateCheckRequested);
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Queued, so quitting starts only after the menu has finished handling the triggered action.
    connect(quit, &QAction::triggered, this, &StatusMenu::quitRequested, Qt::QueuedConnection);
}

// Replacing the menu while the user has it open would close it under the pointer: rebuild once it
// closes instead.
bool StatusMenu::deferWhileMenuOpen()
{
    // `m_rebuildWhenHidden` keeps repeated calls while the menu is open down to one pending
    // rebuild. The single-shot connection then drops itself after the first `aboutToHide`, and the
    // zero timer lets the menu finish hiding before it is replaced.
    if (!m_menu || !m_menu->isVisible())
        return false;
    if (!m_rebuildWhenHidden) {
        m_rebuildWhenHidden = true;
        connect(
            m_menu, &QMenu::aboutToHide, this,
            [this] {
            QTimer::singleShot(0, this, [this] {
                m_rebuildWhenHidden = false;
                rebuild();
            });
            },
            Qt::SingleShotConnection);
    }
    return true;
}

// Gives the tray item (made by the first build) its image and the new menu.
void StatusMenu::install(QMenu* menu)
{
    // Only the first build creates the tray item, connects it and gives it an icon.
    const bool firstBuild = !m_statusItem;
    if (firstBuild) {
        m_statusItem = m_platform.statusItems->create();
        connect(m_statusItem.get(), &StatusItem::hostAvailabilityChanged, this, &StatusMenu::trayHostChanged);
        // A left click opens the menu too, as the menu-bar item does.
        connect(m_statusItem.get(), &StatusItem::activated, this, [this] {
            if (m_menu)
                m_menu->popup(QCursor::pos());
        });
        m_statusItem->setIcon(trayIcon(false));
    }
    QMenu* previous = m_menu;
    m_menu = menu;
    m_statusItem->setMenu(menu);
    if (m_fallbackWindow)
        m_fallbackWindow->setMenu(menu);
    if (firstBuild)
        m_statusItem->show();
    // The previous menu is deleted later because its own triggered action may be what led to this
    // rebuild.
    if (previous)
        previous->deleteLater();
    ++m_builds;
    // `m_fallbackOffered` stops every rebuild from raising the window again while the tray is
    // still missing.
    if (!m_statusItem->isHostAvailable() && !m_fallbackOffered)
        showTrayFallback();
}

void StatusMenu::trayHostChanged(bool available)
{
    if (available) {
        // The tray shows the same actions again: the stand-in window goes.
        qCInfo(lcApp) << "A system tray appeared";
        // Cleared so that a later loss of the tray host offers the window again.
        m_fallbackOffered = false;
        if (m_fallbackWindow)
            m_fallbackWindow->close();
    } else if (!m_fallbackOffered) {
        showTrayFallback();
    }
}

// Without a tray nothing would show the menu: a window offers its actions instead.
void StatusMenu::showTrayFallback()
{
    m_fallbackOffered = true;
    qCWarning(lcApp)
        << "No system tray is available on this desktop: opening the Quillo window so Quillo stays reachable";
    if (!m_fallbackWindow) {
        auto* window = new MenuActionsWindow;
        // Closing deletes the window and nulls the `QPointer`, so the next fallback builds a new
        // one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setMenu(m_menu);
        m_fallbackWindow = window;
    }
    WindowRouter::bringForward(m_fallbackWindow);
    emit windowShown(m_fallbackWindow);
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Qt matches a shortcut only in a window that shows its action, and the tray menu's own
    // window does not count: "Quit ⌃Q" is taken here while the menu is open.
    if (event->type() == QEvent::KeyPress && watched == m_menu) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* action : m_menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty()
                && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                // The menu is hidden before the action fires; returning true keeps the key from
                // the menu's own handling.
                m_menu->hide();
                action->trigger();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void StatusMenu::toggleLanguage(QAction* sender)
{
    QStringList list = preferredLanguages();
    const QString title = sender->text();
    if (sender->isChecked()) {
        // Unchecking the last language leaves `English`. If the removed name was the stored
        // default, the default moves to the list's first entry.
        list.removeAll(title);
        if (list.isEmpty())
            list = {QStringLiteral("English")};
        const auto stored = UserDefaults::standard().stringValue(kDefault);
        if (stored && *stored == title)
            UserDefaults::standard().setString(kDefault, list.first());
    } else if (!list.contains(title)) {
        list << title;
    }
    UserDefaults::standard().setStringArray(kPreferred, list);
    rebuild();
}

void StatusMenu::selectLanguage(QAction* sender)
{
    UserDefaults::standard().setString(kDefault, sender ? sender->text() : QString());
    rebuild();
}

// ---- The reminder at the tray icon ----

void StatusMenu::showReminderPopover()
{
    // Without a tray item there is no geometry to place the reminder at.
    if (!isTrayAvailable()) {
        qCInfo(lcApp) << "No tray icon to show the reminder at";
        return;
    }
    // A previous reminder is closed and deleted later; the new one replaces it in `m_popover`.
    if (m_popover) {
        m_popover->close();
        m_popover->deleteLater();
    }
    const QString holdKey = m_platform.holdKeyMonitor ? m_platform.holdKeyMonitor->keyName() : defaultHoldKeyName();
    const QString promptText = m_shortcuts ? m_shortcuts->displayText(ShortcutName::popupFixer).value_or(QString())
                                           : QString();
    auto* view = new ReminderView(QString(), promptText, holdKey);
    // The view's close request goes through `togglePopover`, which closes the reminder while it is
    // visible.
    connect(view, &ReminderView::closeRequested, this, &StatusMenu::togglePopover);
    m_popover = new ReminderPopover(view, m_platform.windows.get());
    m_popover->showAt(m_statusItem->geometry());
    // The timer's context is the popover, so deleting the popover cancels the automatic close.
    QTimer::singleShot(Timings::current().reminderPopoverMs, m_popover.data(), &QWidget::close);
}

void StatusMenu::togglePopover()
{
    // The reminder only hides on close, so a closed one can be shown again here until a new one
    // replaces it.
    if (!m_statusItem || !m_popover)
        return;
    if (m_popover->isVisible())
        m_popover->close();
    else
        m_popover->showAt(m_statusItem->geometry());
}
