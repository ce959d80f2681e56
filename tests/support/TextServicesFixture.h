#pragma once

#include "ClipboardTurns.h"
#include "FakeDesktop.h"
#include "SelectionCapture.h"
#include "Timings.h"

#include <QTest>
#include <optional>

// The fake desktop with the selection capture that reads it.
struct TextServicesFixture : FakeDesktop {
    ClipboardTurns turns;
    SelectionCapture capture{platform, turns};

    // Runs one capture to its end.
    std::optional<CapturedSelection> captured();
};
