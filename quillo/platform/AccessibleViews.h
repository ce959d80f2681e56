#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What screen readers find of tab bars and list views, in place of Qt's own.
// WORKAROUND: Qt 6.4.2 reports the current tab and the current row as focused wherever the
// keyboard is, so a reader heard a tab or a row beside the control that really had the keyboard.
// Here a tab or a row is focused only while its bar or list has the keyboard; the rest (names,
// selection, places, actions) reads as with Qt's. Without it
// tst_accessibility::focusIsReportedWhereTheKeyboardIs fails.
namespace AccessibleViews {

// An interface for `object` when `className` is QTabBar or QListView (the class Qt's factory is
// being asked for); null otherwise.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object);

} // namespace AccessibleViews
