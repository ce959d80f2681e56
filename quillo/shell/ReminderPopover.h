#pragma once

#include <QRect>
#include <QWidget>

#include <memory>

class ReminderView;
class WindowSystem;

// The reminder at the tray icon. It leaves the keyboard to the user: shown, it takes no focus and
// grabs nothing, so the user types on and the global shortcuts stay live, and the window manager
// never hands it the keyboard (not when another window closes either). A click on it gives it the
// focus (Tab reaches Close, Escape closes it); a click anywhere else closes it. It can be shown
// again until it is replaced.
class ReminderPopover : public QWidget {
    Q_OBJECT
public:
    // `windows` tells of clicks in other applications; without it only our own windows' are seen.
    explicit ReminderPopover(ReminderView* view, WindowSystem* windows = nullptr, QWidget* parent = nullptr);
    ~ReminderPopover() override;

    ReminderView* view() const { return m_view; }
    // Shows it next to the icon (below a top panel's icon, above a bottom one's) on its screen,
    // wide and tall enough for its content.
    void showAt(const QRect& icon);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pointerPressed();
    // The user clicked it: it may have the keyboard now, and takes it.
    void takeKeyboard();
    void place();

    ReminderView* m_view;
    WindowSystem* m_windows;
    std::unique_ptr<QObject> m_pressWatch;
    QRect m_icon;
};
