#pragma once

// Shared fixtures of the analytics tests: the debug log captured as lines, and small file helpers.

#include "AnalyticsLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <algorithm>

// Turns the analytics debug switch on and records every "quillo.analytics" line (from any
// thread) for the life of the object; other messages go to the previous handler.
class AnalyticsLogCapture {
public:
    AnalyticsLogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&AnalyticsLogCapture::handle);
        analyticsDebugLogging.store(true);
    }
    ~AnalyticsLogCapture()
    {
        analyticsDebugLogging.store(false);
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&m_lock);
        return m_lines;
    }
    int count(const QString& text) const
    {
        const QStringList all = lines();
        return int(std::count_if(all.begin(), all.end(), [&](const QString& line) { return line.contains(text); }));
    }
    void clear()
    {
        QMutexLocker lock(&m_lock);
        m_lines.clear();
    }

private:
    static AnalyticsLogCapture*& instance()
    {
        static AnalyticsLogCapture* current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        AnalyticsLogCapture* self = instance();
        if (self && context.category && QLatin1String(context.category) == QLatin1String("quillo.analytics")) {
            QMutexLocker lock(&self->m_lock);
            self->m_lines.append(message);
            return;
        }
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_lock;
    QStringList m_lines;
};

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QJsonObject readJsonObject(const QString& path) { return QJsonDocument::fromJson(readFile(path)).object(); }

inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
