#pragma once

#include <QWidget>
#include <functional>

class GeneralTabView;
class ShellActions;
class QTabWidget;
class ShortcutsView;
struct Platform;
class AccountSession;
class UserDefaults;

// The content of the settings window: the General tab and the Keys tab.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { General = 0, Keys = 1 };

    SettingsView(Platform& platform, AccountSession& session, UserDefaults& defaults, QWidget* parent = nullptr);

    // The status menu is rebuilt through it after the prompt picker's shortcut changed.
    void setShell(ShellActions* shell);

    QTabWidget* tabs() const { return m_tabs; }
    GeneralTabView* generalTab() const { return m_general; }
    ShortcutsView* keysTab() const { return m_keys; }
    void showTab(Tab tab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void growToGeneralTab();

    QTabWidget* m_tabs = nullptr;
    GeneralTabView* m_general = nullptr;
    ShortcutsView* m_keys = nullptr;
};
