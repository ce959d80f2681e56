#pragma once

// Shared fixtures of the analytics tests and benchmark: the debug log captured as lines, and a
// client set up to do only what it is asked.

#include "AnalyticsConfig.h"
#include "AnalyticsLog.h"
#include "TestFiles.h"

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

// A client that does only what it is asked: no network watch, no queue timer, no flag preload,
// no lifecycle events.
inline AnalyticsConfig quietConfig(const QString& key, const QString& host, const QString& dataDirectory)
{
    AnalyticsConfig config(key, host);
    config.dataDirectory = dataDirectory;
    config.disableReachabilityForTesting = true;
    config.disableQueueTimerForTesting = true;
    config.preloadFeatureFlags = false;
    config.captureApplicationLifecycleEvents = false;
    return config;
}
