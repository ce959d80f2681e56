#pragma once

#include "OwnWindows.h"

// Quillo's own windows are its top-level widgets. One takes text when the control that has its
// keyboard does: an editable text control, or another process's window embedded there (the
// reply's web editor), which Qt cannot look into.
class OwnWidgetWindows final : public OwnWindows {
public:
    bool takesNoText(quint64 window) const override;
    bool isOwn(quint64 window) const override;
};
