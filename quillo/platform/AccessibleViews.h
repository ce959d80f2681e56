#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What screen readers find of tab bars, list views and scroll areas, in place of Qt's own.
// WORKAROUND: Qt 6.4.2 reports the current tab and the current row as focused wherever the
// keyboard is, so a reader heard a tab or a row beside the control that really had the keyboard.
// Here a tab or a row is focused only while its bar or list has the keyboard, and then in the bar's
// or list's place (one focused object); the rest (names, selection, places, actions) reads as with
// Qt's. Without it tst_accessibility::focusIsReportedWhereTheKeyboardIs fails.
// WORKAROUND: Qt 6.4.2's scroll area hands out whatever lies past the end of its list of children
// when asked for one it no longer has. A screen reader counts the children and asks for each in a
// call of its own; a scroll bar that hid in between (a page sliding out of view) made Quillo read
// freed memory and crash. Here such a child is none. Without it
// tst_accessibility::childGoneSinceTheCountIsNone fails.
namespace AccessibleViews {

// An interface for `object` when `className` is QTabBar, QListView, QScrollArea or
// QAbstractScrollArea (the class Qt's factory is being asked for); null otherwise.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object);

} // namespace AccessibleViews
