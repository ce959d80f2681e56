/*
 * Formats times as UTC ISO 8601 text, with or without milliseconds, and parses back only the exact
 * millisecond form. Both formatters convert to UTC first and print the fields with snprintf. The
 * parser checks each separator position and each run of digits by hand, then lets QDate and QTime
 * reject impossible values.
 */
#include "AnalyticsDates.h"

#include <QTimeZone>
#include <cstdio>

namespace {

struct Fields {
    int year, month, day, hour, minute, second, msec;
};

Fields utcFields(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    return {date.year(), date.month(), date.day(), clock.hour(), clock.minute(), clock.second(), clock.msec()};
}

// Reads `count` ASCII digits at `at`; -1 when any is not a digit.
int digits(const QString& text, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        // Callers only pass positions inside a text already checked to be 24 characters long, so
        // at() stays in range.
        const char16_t c = text.at(at + i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

namespace analytics {

QString formatTimestamp(const QDateTime& time)
{
    const Fields f = utcFields(time);
    char buffer[40];
    // A time of 2024-03-05 07:08:09.123 UTC prints as "2024-03-05T07:08:09.123Z".
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month, f.day,
        f.hour, f.minute, f.second, f.msec);
    return QString::fromLatin1(buffer, n);
}

QString formatIso8601(const QDateTime& time)
{
    const Fields f = utcFields(time);
    char buffer[40];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day, f.hour,
        f.minute, f.second);
    return QString::fromLatin1(buffer, n);
}

// Only the exact 24-character form is accepted, so text without milliseconds or with a "+00:00"
// offset is refused.
std::optional<QDateTime> parseTimestamp(const QString& text)
{
    // 2024-03-05T07:08:09.123Z
    if (text.size() != 24)
        return std::nullopt;
    const auto at = [&](qsizetype i, char16_t c) { return text.at(i).unicode() == c; };
    if (!at(4, u'-') || !at(7, u'-') || !at(10, u'T') || !at(13, u':') || !at(16, u':') || !at(19, u'.')
        || !at(23, u'Z'))
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    const int msec = digits(text, 20, 3);
    // A value of -1 from digits marks a character that is not a digit.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || msec < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime clock(hour, minute, second, msec);
    // Values that are well formed but impossible, such as month 13 or "2023-02-29", fail here.
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    // The fields are taken as UTC, matching the trailing Z.
    return QDateTime(date, clock, Qt::UTC);
}

} // namespace analytics
