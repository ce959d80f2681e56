#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every log message while it lives, from any thread; each still reaches the handler that
// was there before (QtTest's own, so warnings stay visible and ignoreMessage() keeps working).
class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    // The messages that carry `text`; empty is what a privacy check wants.
    QStringList containing(const QString& text) const { return messages().filter(text); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler next = nullptr;
        {
            QMutexLocker lock(&mutex());
            lines() << message;
            next = previous();
        }
        if (next)
            next(type, context, message);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }
};
