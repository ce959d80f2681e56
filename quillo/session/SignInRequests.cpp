/*
 * Keeps single-use random sign-in states, each with the time it was begun on the injected clock.
 * begin() issues a state, and consume() accepts a state once while it is younger than
 * LifetimeSecs. Both of them first prune expired entries.
 */
#include "SignInRequests.h"

#include "Clock.h"

#include <QRandomGenerator>

namespace {
// A few pages left open are fine; an unbounded number is not.
constexpr qsizetype kMaxPending = 8;
}

SignInRequests::SignInRequests(const Clock& clock)
    : m_clock(clock)
{
}

QString SignInRequests::begin()
{
    forgetExpired();
    // Drops the entry with the earliest begin time until fewer than kMaxPending remain, so at most
    // eight are held after the insert below.
    while (m_pending.size() >= kMaxPending) {
        auto oldest = m_pending.begin();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        m_pending.erase(oldest);
    }
    QByteArray bytes(32, Qt::Uninitialized);
    // 32 bytes fill as eight quint32 words. Unpadded base64url turns them into 43 characters that
    // need no escaping in a query string.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString state = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_pending.insert(state, m_clock.now());
    return state;
}

bool SignInRequests::consume(const QString& state)
{
    forgetExpired();
    // Empty input is refused outright. remove() returns the count erased, so a second consume of
    // the same state finds nothing and fails.
    return !state.isEmpty() && m_pending.remove(state) > 0;
}

bool SignInRequests::isPending() const
{
    const QDateTime now = m_clock.now();
    for (const QDateTime& begun : m_pending) {
        if (begun.secsTo(now) < LifetimeSecs)
            return true;
    }
    return false;
}

void SignInRequests::forgetExpired()
{
    const QDateTime now = m_clock.now();
    m_pending.removeIf([&](const auto& entry) {
        const qint64 age = entry.value().secsTo(now);
        // Age is in whole seconds, so a state begun 600 s ago is already expired.
        return age >= LifetimeSecs || age < 0; // a clock set back does not stretch a state's life
    });
}
