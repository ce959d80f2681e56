#pragma once

#include <QRect>
#include <QWidget>

class ReminderView;

// The reminder as a transient popup at the tray icon: a click elsewhere or Escape closes it, and
// it can be shown again until it is replaced.
class ReminderPopover : public QWidget {
    Q_OBJECT
public:
    explicit ReminderPopover(ReminderView* view, QWidget* parent = nullptr);

    ReminderView* view() const { return m_view; }
    // Shows it next to the icon (below a top panel's icon, above a bottom one's) on its screen.
    void showAt(const QRect& icon);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ReminderView* m_view;
};
