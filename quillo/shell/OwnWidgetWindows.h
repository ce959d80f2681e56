#pragma once

#include "OwnWindows.h"

#include <QString>

class QWidget;

// Quillo's own windows are its top-level widgets. One takes text when the control that has its
// keyboard does: an editable text control, or another process's window embedded there (the
// reply's web editor), which Qt cannot look into.
class OwnWidgetWindows final : public OwnWindows {
public:
    bool takesNoText(quint64 window) const override;
    bool isOwn(quint64 window) const override;
    bool isClosed(quint64 window) const override;
    quint64 openedOver(quint64 window) const override;

    // The name a notice calls one of our windows by ("reminder"), given where the window is made;
    // empty for another application's and for one of ours without.
    static void setName(QWidget* window, const QString& name);
    static QString nameOf(quint64 window);
    // The window a panel of ours opened over, given where the panel is opened.
    static void setOpenedOver(QWidget* window, quint64 over);
};
