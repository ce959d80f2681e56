#pragma once

#include <QObject>
#include <QString>

// Named process-wide notifications ("hasCompletedOnboarding", ...), posted by one part of the
// application and observed by another without either knowing the other.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();
    void post(const QString& name) { emit posted(name); }

signals:
    void posted(const QString& name);
};
