#pragma once

#include <QAccessible>
#include <QLabel>

// What screen readers hear of Quillo's own notices and status displays, through the desktop's
// accessibility bus. Qt 6.4 has no announcement event and drops QAccessible::Alert on its way to
// AT-SPI; what does reach the bus is a name change (object:property-change:accessible-name) of an
// object whose role says what it is. So a notice is a widget with the notification role whose
// name is the text it shows, and announcing is setting that name.
namespace Announcement {

// Gives `widget` `role` in place of the one its class would get.
void setRole(QWidget* widget, QAccessible::Role role);

// Puts the application's windows on the bus as screen readers look for them. Qt reads a window
// of a plain widget class as a filler: here it is a frame, or a dialog. And Qt's application
// object lists no popup window, so an open menu without a parent (the tray menu) could only be
// found through its events: here the application lists it. Tab bars and list views report a tab
// or row focused only while the keyboard is there, a scroll area hands out no child it no longer
// has (AccessibleViews.h), and a widget that hands the
// keyboard on to another does not report it. Call once the QApplication exists,
// before any window is shown: Qt asks the factories installed last first.
void installWindowRoles();

// Makes `text` the widget's accessible name and tells assistive technologies, also when the name
// was `text` already (a message repeated is heard again).
void announce(QWidget* widget, const QString& text);

} // namespace Announcement

// A short message in a window of its own: a label that screen readers hear when it appears.
class NoticeLabel : public QLabel {
    Q_OBJECT
public:
    explicit NoticeLabel(const QString& text, QWidget* parent = nullptr);

    // Shows `text`, or hides the label when it is empty. The text is heard when it appears, and
    // again when it changes while shown.
    void setMessage(const QString& text);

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
