#pragma once

#include "MachineId.h"

#include <QFile>

// systemd's machine id, with the D-Bus copy as the fallback older systems have.
class EtcMachineId final : public MachineId {
public:
    std::optional<QByteArray> rawId() const override
    {
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile file(QString::fromLatin1(path));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray id = file.read(256).trimmed();
            if (!id.isEmpty())
                return id;
        }
        return std::nullopt;
    }
};
