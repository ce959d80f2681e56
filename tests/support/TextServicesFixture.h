#pragma once

#include "FakeDesktop.h"
#include "SelectionCapture.h"
#include "Timings.h"

#include <QTest>
#include <optional>

// The fake desktop with the selection capture that reads it.
struct TextServicesFixture : FakeDesktop {
    SelectionCapture capture{platform};

    // Runs one capture to its end.
    std::optional<CapturedSelection> captured();
};
