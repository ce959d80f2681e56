#pragma once

#include <QByteArray>
#include <QString>

// An error raised inside the analytics client: the message, then the source file and line
// that raised it, as in "message (AnalyticsApi.cpp:42)".
struct InternalAnalyticsError {
    QString description;

    static InternalAnalyticsError make(const QString& message, const char* file, int line)
    {
        const QByteArray path(file);
        const QByteArray base = path.mid(path.lastIndexOf('/') + 1);
        return {message + QStringLiteral(" (") + QString::fromUtf8(base) + QLatin1Char(':') + QString::number(line)
            + QLatin1Char(')')};
    }
};

#define INTERNAL_ANALYTICS_ERROR(message) InternalAnalyticsError::make((message), __FILE__, __LINE__)
