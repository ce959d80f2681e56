#pragma once

#include <QByteArray>
#include <optional>

// The raw, stable identifier of this machine. Never sent anywhere as is: callers hash it.
class MachineId {
public:
    virtual ~MachineId() = default;
    virtual std::optional<QByteArray> rawId() const = 0;
};
