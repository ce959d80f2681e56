/*
 * Prints the client's diagnostics under the quillo.analytics category, only while the debug switch
 * is on, and formats doubles for that text.
 */
#include "AnalyticsLog.h"

#include <QLocale>

Q_LOGGING_CATEGORY(lcAnalytics, "quillo.analytics")

std::atomic<bool> analyticsDebugLogging{false};

void analyticsLog(const QString& message)
{
    if (!analyticsDebugOn())
        return;
    static const QString prefix = QStringLiteral("[Analytics] ");
    if (message.startsWith(prefix))
        qCInfo(lcAnalytics).noquote() << message;
    else
        qCInfo(lcAnalytics).noquote() << prefix + message;
}

QString analyticsDoubleText(double value)
{
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // The 'f' format never uses an exponent, so a missing point means an integral value.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}
