#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

class Clock;

// The sign-ins Quillo asked for: each opening of the sign-in page carries a fresh random `state`,
// remembered for ten minutes. A link that brings one back is the answer to our own request; any
// other link may be forged and is never installed without the user's word.
class SignInRequests {
public:
    static constexpr qint64 LifetimeSecs = 10 * 60;

    explicit SignInRequests(const Clock& clock);

    // A new state (256 random bits from the system's CSPRNG, base64url), remembered from now.
    QString begin();
    // True once for a state begun here less than LifetimeSecs ago; it is forgotten either way.
    bool consume(const QString& state);
    bool isPending() const;

private:
    void forgetExpired();

    const Clock& m_clock;
    QHash<QString, QDateTime> m_pending; // state -> when it was begun
};
