/*
 * Tracks whether the hold key is down, turning deliveries into pressed, released and at most one
 * chordDetected per hold. Suspending or changing the key first ends a hold with released, so a
 * press is never left without its release.
 */
#include "HoldKeyMonitor.h"

#include "ShortcutRegistry.h"

void HoldKeyMonitor::stop() { releaseIfHeld(); }

void HoldKeyMonitor::setKey(quint32 keysym)
{
    if (keysym == m_keysym)
        return;
    releaseIfHeld();
    m_keysym = keysym;
    keyChanged();
}

void HoldKeyMonitor::suspend()
{
    if (m_suspended)
        return;
    releaseIfHeld();
    m_suspended = true;
    qCInfo(lcShortcuts) << "Hold key monitor suspended";
}

void HoldKeyMonitor::resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    qCInfo(lcShortcuts) << "Hold key monitor resumed";
}

void HoldKeyMonitor::releaseIfHeld()
{
    if (!m_held)
        return;
    m_held = false;
    emit released();
}

void HoldKeyMonitor::deliverHoldKey(bool down)
{
    // Ignores key auto-repeat downs and an up with no down before it.
    if (m_suspended || down == m_held)
        return;
    m_held = down;
    if (down) {
        // Each new hold may report its own chord again.
        m_chord = false;
        emit pressed();
    } else {
        emit released();
    }
}

void HoldKeyMonitor::deliverOtherKeyPress()
{
    if (m_suspended || !m_held || m_chord)
        return;
    m_chord = true;
    emit chordDetected();
}
