#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace analytics {

// Timestamp text of stored and uploaded events: "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC with ASCII
// digits, whatever the user's time zone, calendar or language (milliseconds truncated).
QString formatTimestamp(const QDateTime& time);
// Reads exactly that form; anything else (no milliseconds, an offset, another separator) is none.
std::optional<QDateTime> parseTimestamp(const QString& text);
// ISO 8601 internet date-time in UTC with whole seconds: "yyyy-MM-ddTHH:mm:ssZ".
QString formatIso8601(const QDateTime& time);

} // namespace analytics
