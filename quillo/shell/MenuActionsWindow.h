#pragma once

#include <QPointer>
#include <QWidget>

class QMenu;
class QVBoxLayout;

// Quillo's way in when the desktop has no tray: the tray menu's own actions, laid out as a column
// of buttons (a submenu becomes a button that pops it up; a disabled line becomes a label). It
// shows the very QActions of the menu, so there is one list of what Quillo offers.
class MenuActionsWindow : public QWidget {
    Q_OBJECT
public:
    explicit MenuActionsWindow(QWidget* parent = nullptr);

    // Shows the actions of this menu, replacing the previous ones (the menu is rebuilt often).
    void setMenu(QMenu* menu);
    QMenu* menu() const;

private:
    QVBoxLayout* m_column;
    QPointer<QWidget> m_content;
    QPointer<QMenu> m_menu;
};
