/*
 * Simulates the X server behind the shortcut registry and hold-key monitor: grabs are counted,
 * refusals come from flags the test sets, and every simulated press is echoed to the fake window
 * system but delivered only where the real server would deliver it. What is held is mirrored into
 * the windows' OwnKeyPresses.
 */
#include "FakeShortcutRegistry.h"

#include "FakeTextServices.h"
#include "ShortcutSymbols.h"

namespace {

// Keysyms of the left modifier keys.
constexpr std::pair<ShortcutModifier, quint32> kModifierKeys[] = {{ShortcutModifier::Control, 0xffe3},
    {ShortcutModifier::Shift, 0xffe1}, {ShortcutModifier::Option, 0xffe9}, {ShortcutModifier::Command, 0xffeb}};

bool isModifierKeysym(quint32 keysym) { return (keysym >= 0xffe1 && keysym <= 0xffee) || keysym == 0xfe03; }

} // namespace

void FakeShortcutRegistry::echoKeysTo(FakeWindowSystem* windows)
{
    m_windows = windows;
    // Told at once, so grabs made before the windows were known reach them.
    tellOwnKeys();
}

void FakeShortcutRegistry::tellOwnKeys()
{
    if (!m_windows)
        return;
    QList<OwnKeyPresses::ShortcutKey> keys;
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it)
        keys << OwnKeyPresses::ShortcutKey{ShortcutSymbols::keysymForKey(it.key().key), it.key().modifiers};
    m_windows->ownKeyPresses().setShortcutKeys(keys);
}

void FakeShortcutRegistry::press(const Shortcut& shortcut)
{
    if (m_windows) {
        ShortcutModifiers held;
        // Modifiers are echoed in the table's order, each with those before it held:
        // Control+Shift+K gives Control with none held, Shift with Control, then K with both.
        for (const auto& [modifier, keysym] : kModifierKeys) {
            if (!shortcut.modifiers.testFlag(modifier))
                continue;
            m_windows->pressKey(HeardKeyPress{keysym, held, true});
            held |= modifier;
        }
        m_windows->pressKey(HeardKeyPress{ShortcutSymbols::keysymForKey(shortcut.key), shortcut.modifiers, false});
    }
    // Windows hear every press, but the registry only grabbed or taken ones, as the server
    // reports.
    if (isGrabbed(shortcut) || isTakenKey(shortcut))
        deliverPress(shortcut);
}

void FakeShortcutRegistry::release(const Shortcut& shortcut)
{
    if (isGrabbed(shortcut))
        deliverRelease(shortcut);
}

void FakeShortcutRegistry::type(const TypedKey& key)
{
    // A key taken for a while (Escape during a wait) or a shortcut fires as the server would fire it.
    const Shortcut asShortcut(key.key, key.modifiers);
    // Such a key goes through tap, press and release, and never into typedToApplication.
    if (isGrabbed(asShortcut) || isTakenKey(asShortcut)) {
        tap(asShortcut);
        return;
    }
    if (m_windows)
        m_windows->pressKey(HeardKeyPress{key.text.isEmpty() ? ShortcutSymbols::keysymForKey(key.key)
                                                             : quint32(key.text.at(0).unicode()),
            key.modifiers, false});
    if (holdsKeyboard())
        deliverTyped(key);
    else
        typedToApplication << key;
}

void FakeShortcutRegistry::type(const QString& text)
{
    // Each character is typed without modifiers, uppercased for the key code and kept as typed for
    // the text: "a" gives key 'A', text "a".
    for (const QChar c : text)
        type(TypedKey{int(c.toUpper().unicode()), {}, QString(c)});
}

bool FakeShortcutRegistry::grabKeyboard()
{
    if (unreachable || keyboardTakenByOthers)
        return false;
    if (m_windows)
        m_windows->ownKeyPresses().setKeyboardHeld(true);
    return true;
}

void FakeShortcutRegistry::ungrabKeyboard()
{
    if (m_windows)
        m_windows->ownKeyPresses().setKeyboardHeld(false);
}

bool FakeShortcutRegistry::grab(const Shortcut& shortcut)
{
    ++grabCalls;
    if (unreachable) {
        setErrorString(QStringLiteral("no X display"));
        return false;
    }
    if (takenByOthers.contains(shortcut))
        return false;
    // A shortcut grabbed twice stays grabbed until ungrabbed twice.
    ++m_grabs[shortcut];
    tellOwnKeys();
    return true;
}

void FakeShortcutRegistry::ungrab(const Shortcut& shortcut)
{
    ++ungrabCalls;
    if (auto it = m_grabs.find(shortcut); it != m_grabs.end() && --it.value() <= 0)
        m_grabs.erase(it);
    tellOwnKeys();
}

bool FakeHoldKeyMonitor::start()
{
    ++starts;
    // Stopping first resets a running monitor before the new start; a failed start leaves it
    // stopped but still counted.
    stop();
    if (startFails) {
        setErrorString(QStringLiteral("no X display"));
        return false;
    }
    running = true;
    tellOwnKeys();
    return true;
}

void FakeHoldKeyMonitor::stop()
{
    HoldKeyMonitor::stop();
    running = false;
    tellOwnKeys();
}

void FakeHoldKeyMonitor::echoKeysTo(FakeWindowSystem* windows)
{
    m_windows = windows;
    tellOwnKeys();
}

void FakeHoldKeyMonitor::tellOwnKeys()
{
    if (m_windows)
        m_windows->ownKeyPresses().setHoldKey(running ? key() : 0);
}

void FakeHoldKeyMonitor::pressHoldKey()
{
    // Windows hear the press even while stopped; only a running monitor delivers it.
    if (m_windows)
        m_windows->pressKey(HeardKeyPress{key(), {}, isModifierKeysym(key())});
    if (running)
        deliverHoldKey(true);
}
