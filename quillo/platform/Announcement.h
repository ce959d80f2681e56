#pragma once

#include <QAccessible>
#include <QLabel>

// What screen readers hear of Quillo's own notices and status displays, through the desktop's
// accessibility bus. Qt 6.4 has no announcement event and drops QAccessible::Alert on its way to
// AT-SPI; what does reach the bus is a name change (object:property-change:accessible-name) of an
// object whose role says what it is. So a notice is a widget with the notification role whose
// name is the text it shows, and announcing is setting that name.
namespace Announcement {

// Gives `widget` `role` in place of the one its class would get. Only for widgets of our own
// classes: Qt answers for its own classes (QLabel, QWidget, ...) before any factory of ours.
void setRole(QWidget* widget, QAccessible::Role role);

// Makes `text` the widget's accessible name and tells assistive technologies, also when the name
// was `text` already (a message repeated is heard again).
void announce(QWidget* widget, const QString& text);

} // namespace Announcement

// A short message in a window of its own: a label that screen readers hear when it appears.
class NoticeLabel : public QLabel {
    Q_OBJECT
public:
    explicit NoticeLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

// A notice window with more than a line of text (a message and its buttons): heard when it
// appears, by its accessible name, with the accessible description as the details.
class NoticePanel : public QWidget {
    Q_OBJECT
public:
    explicit NoticePanel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

protected:
    void showEvent(QShowEvent* event) override;
};
