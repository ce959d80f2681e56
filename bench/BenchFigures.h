#pragma once

// What the benchmarks print: order statistics of timed samples, and a process's memory.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdio>

// The samples of one measure, in milliseconds unless the bench says otherwise.
class Samples {
public:
    void add(double value) { m_values << value; }
    Samples& operator<<(double value)
    {
        add(value);
        return *this;
    }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }

    // Nearest rank: the value at or below which a share q of the samples lie; 0 without samples.
    double quantile(double q) const
    {
        if (m_values.isEmpty())
            return 0;
        QList<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(std::min(sorted.size() - 1, qsizetype(q * double(sorted.size()))));
    }
    double median() const { return quantile(0.5); }
    double min() const { return quantile(0); }
    double max() const { return quantile(1); }

    // One line: what, n, median, p90, min and max in ms, and, with a goal, whether the median
    // meets it.
    void print(const char* what, double goalMs = 0, int decimals = 2) const
    {
        if (isEmpty()) {
            std::printf("%-34s no samples\n", what);
            return;
        }
        std::printf("%-34s n=%lld median=%.*f ms p90=%.*f min=%.*f max=%.*f", what, qlonglong(size()), decimals,
            median(), decimals, quantile(0.9), decimals, min(), decimals, max());
        if (goalMs > 0)
            std::printf(" (goal < %g ms: %s)", goalMs, median() < goalMs ? "met" : "MISSED");
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    QList<double> m_values;
};

// A memory field of /proc/PID/<file> in MB ("VmRSS" of status, "Pss" of smaps_rollup); pid 0
// is this process. 0 when it cannot be read (the process is gone).
inline double procMemoryMb(qint64 pid, const char* file, const QByteArray& field)
{
    QFile status(pid ? QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file))
                     : QStringLiteral("/proc/self/%1").arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}
