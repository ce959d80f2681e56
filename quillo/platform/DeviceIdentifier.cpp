#include "DeviceIdentifier.h"

#include "MachineId.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace {
// Fixed application key: the same machine gives the same identifier in every Quillo, while the
// identifier cannot be matched with the machine id other software sees.
constexpr char kApplicationKey[] = "quillo-device-identifier-v1";
}

std::optional<QString> deviceIdentifier(const MachineId& source)
{
    const std::optional<QByteArray> raw = source.rawId();
    if (!raw)
        return std::nullopt;
    const QByteArray trimmed = raw->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QByteArray mac = QMessageAuthenticationCode::hash(trimmed, kApplicationKey, QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex().left(32)).toUpper();
}
