#pragma once

#include <QObject>
#include <QStringList>

// One Quillo per user session. A second start hands its arguments (a sign-in link, say)
// to the running one and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SingleInstance() override = default;

    // Hands the arguments to a running instance; true when one took them.
    virtual bool sendToPrimary(const QStringList& arguments, int timeoutMs) = 0;
    // Starts listening for later instances; false when that is impossible.
    virtual bool becomePrimary() = 0;

    // Decodes one message of the channel; nullopt-like empty result with ok=false on garbage.
    static QByteArray encodeMessage(const QStringList& arguments);
    static bool decodeMessage(const QByteArray& message, QStringList* arguments);
    static constexpr int MaxMessageBytes = 64 * 1024;
    static constexpr int MaxArguments = 64;

signals:
    void messageReceived(const QStringList& arguments);
};
