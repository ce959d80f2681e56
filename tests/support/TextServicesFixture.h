#pragma once

#include "ClipboardLoan.h"
#include "FakeDesktop.h"
#include "OwnWindows.h"
#include "SelectionCapture.h"
#include "Timings.h"

#include <QHash>
#include <QSet>
#include <QTest>
#include <optional>

// Our own windows on the fake desk: those it lists with this process's id. None takes text but
// those in `takingText`; a panel in `over` opened over that window.
struct FakeOwnWindows : OwnWindows {
    explicit FakeOwnWindows(FakeWindowSystem& windows)
        : m_windows(windows)
    {
    }
    bool takesNoText(quint64 window) const override { return isOwn(window) && !takingText.contains(window); }
    bool isOwn(quint64 window) const override;
    quint64 openedOver(quint64 window) const override { return isOwn(window) ? over.value(window) : 0; }

    QSet<quint64> takingText;
    QHash<quint64, quint64> over;

private:
    FakeWindowSystem& m_windows;
};

// The fake desktop with the selection capture that reads it.
struct TextServicesFixture : FakeDesktop {
    FakeOwnWindows own{windows()};
    ClipboardLoans loans{*platform.clipboard, &own, platform.windows.get()};
    SelectionCapture capture{platform, loans};

    // Runs one capture to its end.
    std::optional<CapturedSelection> captured();
};
