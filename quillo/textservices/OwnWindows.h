#pragma once

#include <QtGlobal>

// Quillo's own windows as the paster must know them: a paste chord sent to one whose keyboard is
// on no text control is lost without a trace. The shell answers; it knows its windows.
class OwnWindows {
public:
    virtual ~OwnWindows() = default;

    // True when `window` is one of Quillo's own and no control there that takes typed text has its
    // keyboard (the reminder, the dashboard, a notice), or that is not showing. False for every other
    // window.
    virtual bool takesNoText(quint64 window) const = 0;
    // True when `window` is one of Quillo's own top-level windows.
    virtual bool isOwn(quint64 window) const = 0;
    // True when `window` is one of Quillo's own that was closed (hidden, kept for its next showing):
    // it exists on the desktop as a window that has closed no longer does.
    virtual bool isClosed(quint64 window) const
    {
        Q_UNUSED(window);
        return false;
    }
    // When `window` is a panel of ours opened over a window of the user's (the picker, the reply
    // panel), the window that was active as it opened: the user in the panel is still there, and
    // has left any other. 0 when unknown, and for every other window.
    virtual quint64 openedOver(quint64 window) const
    {
        Q_UNUSED(window);
        return 0;
    }
};
