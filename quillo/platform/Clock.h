#pragma once

#include <QDateTime>

// Wall-clock time, injectable so expiry and streak rules can be tested at fixed instants.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};
