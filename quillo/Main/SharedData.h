#pragma once

#include <QObject>
#include <QString>

// Small observable record shared with views. Each creator owns its own, independent instance.
class SharedData : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString accessToken MEMBER accessToken NOTIFY changed)
    Q_PROPERTY(QString refreshToken MEMBER refreshToken NOTIFY changed)
    Q_PROPERTY(bool isSignedIn MEMBER isSignedIn NOTIFY changed)
    Q_PROPERTY(bool fixTriggered MEMBER fixTriggered NOTIFY changed)
public:
    using QObject::QObject;

    QString accessToken;
    QString refreshToken;
    bool isSignedIn = false;
    bool fixTriggered = false;

signals:
    void changed();
};
