#pragma once

#include <QString>
#include <optional>

class MachineId;

// This machine's identifier as sent to the backend ("device_id"): an application-specific hash of
// the machine id, stable per machine, never the raw id. Nothing when the machine has no id;
// callers send "Unknown" then.
std::optional<QString> deviceIdentifier(const MachineId& source);
