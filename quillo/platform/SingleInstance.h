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

    enum class Claim {
        Primary,    // this process is the one Quillo of the session, for as long as it lives
        HandedOver, // a running Quillo took the arguments: this start is done
        Failed,     // neither: errorString() says why; this start must not go on as a Quillo
        Cancelled,  // the user gave the start up while it waited: nothing was handed over
    };

    // Decides which of the two this process is. The running Quillo holds its claim for its whole
    // life, so a busy one is never replaced: a second start waits up to waitMs for it to take the
    // arguments. Blocks; made to run before any GUI object exists (no event loop needed).
    virtual Claim claim(const QStringList& arguments, int waitMs) = 0;
    // The primary starts taking later starts' arguments (messageReceived). Needs the application
    // object; false when that is impossible.
    virtual bool listen() = 0;
    // This process quits and ends within endsWithinMs: later starts are no longer handed over (what
    // they carry would be lost); each waits for it to end, that long and a little more, and then
    // becomes the primary itself.
    virtual void quitting(int endsWithinMs) = 0;
    virtual QString errorString() const = 0;

    // One message of the channel; decodeMessage is false on garbage.
    static QByteArray encodeMessage(const QStringList& arguments);
    static bool decodeMessage(const QByteArray& message, QStringList* arguments);
    static constexpr int MaxMessageBytes = 64 * 1024;
    static constexpr int MaxArguments = 64;

signals:
    void messageReceived(const QStringList& arguments);
};
