#pragma once

#include "MenuActionsWindow.h"
#include "ReminderPopover.h"
#include "ShellServices.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QMenu;
class ShortcutService;
class StatusItem;
struct Platform;

// The tray item, its menu and what stands in for it: the menu's actions in a window while no tray
// host shows the menu, and the reminder popup at the icon. The menu is never edited in place:
// every change rebuilds it. What its items do is the application controller's (the signals).
class StatusMenu : public QObject {
    Q_OBJECT
public:
    StatusMenu(Platform& platform, const ShellWindows& windows, QObject* parent = nullptr);
    ~StatusMenu() override;

    void setShortcutService(ShortcutService* shortcuts) { m_shortcuts = shortcuts; }

    // Builds the menu again (the tray item with the first build); deferred while the menu is open.
    void rebuild();
    int buildCount() const { return m_builds; }
    StatusItem* statusItem() const { return m_statusItem.get(); }
    bool isTrayAvailable() const;
    MenuActionsWindow* fallbackWindow() const { return m_fallbackWindow; }
    // Opens the menu's window: the way in when there is no tray.
    void showTrayFallback();

    // The reminder at the tray icon: shown for Timings::reminderPopoverMs, then closed; nothing
    // happens without a tray icon. togglePopover shows or closes the last one made.
    void showReminderPopover();
    void togglePopover();
    ReminderPopover* popover() const { return m_popover; }

    // The "Languages" items.
    void toggleLanguage(QAction* sender);
    void selectLanguage(QAction* sender);

signals:
    void windowRequested(ShellWindows::Kind kind);
    void pageRequested(const QString& url);
    void updateCheckRequested();
    void quitRequested();
    void windowShown(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool deferWhileMenuOpen();
    void install(QMenu* menu);
    void trayHostChanged(bool available);
    void addShortcutLines(QMenu* menu) const;
    void addLanguagesMenu(QMenu* menu);
    void fillConfigureLanguages(QMenu* configure, const QStringList& preferred);
    void addLanguageToggle(QMenu* menu, const QString& name, bool checked);
    void addWindowItems(QMenu* menu);
    void addPageAndQuitItems(QMenu* menu);

    Platform& m_platform;
    const ShellWindows& m_windows;
    ShortcutService* m_shortcuts = nullptr;
    std::unique_ptr<StatusItem> m_statusItem;
    QMenu* m_menu = nullptr;
    QPointer<MenuActionsWindow> m_fallbackWindow;
    QPointer<ReminderPopover> m_popover;
    int m_builds = 0;
    bool m_rebuildWhenHidden = false;
    bool m_fallbackOffered = false; // once per spell without a tray host
};
