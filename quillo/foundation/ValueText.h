#pragma once

#include <QString>
#include <QVariant>

// A stored value as JSON text, so that its type survives the INI file: a one-element list, an
// empty list, a bool and an int read back as what was written. Dates and bytes are tagged objects.
namespace ValueText {

QString encode(const QVariant& value);
// bool, qlonglong, double, QString, QVariantList, QVariantMap, QDateTime or QByteArray; invalid
// (and ok false) when the text cannot be read.
QVariant decode(const QString& text, bool* ok = nullptr);

} // namespace ValueText
