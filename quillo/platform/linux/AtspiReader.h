#pragma once

#include "AccessibilityService.h"

#include <chrono>
#include <optional>

// Reads of other applications' accessibility trees. Only ever called on the AtspiWorker thread.
// Each read stops at `deadline`, and as soon as one call takes about the call time-out: that
// application is not answering, and every further call would cost as much again.
namespace AtspiReader {

using Deadline = std::chrono::steady_clock::time_point;

AccessibilityService::Selection selection(qint64 pid, Deadline deadline, int callTimeoutMs);
std::optional<AccessibilityElementInfo> windowTree(const WindowInfo& window, Deadline deadline, int callTimeoutMs);

} // namespace AtspiReader
