/*
 * Sorts the key presses a watch hears into their origins. expectEchoes gives every live Listener
 * the chord's codes, all with one expiry time from now(). Each Listener's classify first drops its
 * expired echoes and uses up a matching one, then checks the hold key, the shortcut list and the
 * keyboard hold. The owner and its listeners point at each other, and whichever is destroyed first
 * unlinks itself from the other.
 */
#include "OwnKeyPresses.h"

#include <chrono>

OwnKeyPresses::OwnKeyPresses(Clock clock)
    : m_clock(std::move(clock))
{
}

OwnKeyPresses::~OwnKeyPresses()
{
    // A listener may outlive its owner; with its back-pointer cleared, classify only tells
    // modifiers from the user's keys.
    for (Listener* listener : std::as_const(m_listeners))
        listener->m_owner = nullptr;
}

qint64 OwnKeyPresses::now() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<OwnKeyPresses::Listener> OwnKeyPresses::listen()
{
    std::unique_ptr<Listener> listener(new Listener(*this));
    m_listeners << listener.get();
    return listener;
}

void OwnKeyPresses::expectEchoes(const QList<quint32>& codes)
{
    // The whole chord gets one expiry: with the clock at 1000, all of its codes expire at 6000.
    const qint64 expires = now() + echoLifetimeMs;
    for (Listener* listener : std::as_const(m_listeners)) {
        for (const quint32 code : codes)
            listener->m_echoes << Listener::Echo{code, expires};
    }
}

void OwnKeyPresses::setShortcutKeys(const QList<ShortcutKey>& keys) { m_shortcutKeys = keys; }

OwnKeyPresses::Listener::Listener(OwnKeyPresses& owner)
    : m_owner(&owner)
{
}

OwnKeyPresses::Listener::~Listener()
{
    if (m_owner)
        m_owner->m_listeners.removeOne(this);
}

OwnKeyPresses::Origin OwnKeyPresses::Listener::classify(const HeardKeyPress& press)
{
    if (m_owner) {
        const qint64 now = m_owner->now();
        // An echo whose expiry is at or before now is dropped first, so a press at that moment
        // goes through the later checks instead.
        m_echoes.removeIf([now](const Echo& echo) { return echo.expires <= now; });
        // The first one expected. Should the user press that very key just before our echo, theirs
        // is taken for the echo and the echo for theirs: one of the two is the user's either way.
        for (qsizetype i = 0; i < m_echoes.size(); ++i) {
            if (m_echoes[i].code == press.code) {
                m_echoes.removeAt(i);
                return Origin::OurChord;
            }
        }
        // A hold key of 0 means none is watched, so a press with code 0 is never taken for it.
        if (m_owner->m_holdKey != 0 && press.code == m_owner->m_holdKey)
            return Origin::HoldKey;
        if (m_owner->m_shortcutKeys.contains(ShortcutKey{press.code, press.modifiers}))
            return Origin::OurShortcut;
        if (m_owner->m_keyboardHeld && !press.isModifier)
            return Origin::Held;
    }
    return press.isModifier ? Origin::Modifier : Origin::User;
}
