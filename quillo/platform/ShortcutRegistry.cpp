/*
 * Keeps the registry's book-keeping on top of a back-end's grab and ungrab. Each name maps to a
 * default and a current shortcut, loaded through the optional storage. Any change to shortcuts,
 * enabled names or the suspend count runs syncGrabs, which matches the grabbed set to the wanted
 * one and reports names whose combination could not be taken. The back-end's presses go to taken
 * keys first and then to grabbed combinations, where m_held drops repeats until the release.
 * Handlers are copied before they run, because they may change the registry.
 */
#include "ShortcutRegistry.h"

#include "ShortcutSymbols.h"
#include "Logging.h"

#include <algorithm>


ShortcutRegistry::ShortcutRegistry(QObject* parent)
    : QObject(parent)
{
}

// Back-ends release their grabs when their connection closes.
ShortcutRegistry::~ShortcutRegistry() = default;

void ShortcutRegistry::setStorage(Storage storage)
{
    m_storage = std::move(storage);
    // Every defined name is reloaded. Only names whose value changed emit shortcutChanged, and the
    // grabs are synced once, after the loop.
    for (const QString& name : std::as_const(m_order)) {
        Entry& entry = m_names[name];
        const std::optional<Shortcut> before = entry.current;
        entry.current = loadStored(name, entry.defaultShortcut);
        if (entry.current != before)
            emit shortcutChanged(name);
    }
    syncGrabs();
}

std::optional<Shortcut> ShortcutRegistry::loadStored(const QString& name, const std::optional<Shortcut>& fallback) const
{
    // With no reader or no stored entry the fallback holds, and an empty list means no shortcut at
    // all. An array that cannot be parsed or is not acceptable falls back to the default, with a
    // warning.
    if (!m_storage.read)
        return fallback;
    const std::optional<QStringList> stored = m_storage.read(storageKey(name));
    if (!stored)
        return fallback;
    if (stored->isEmpty())
        return std::nullopt; // cleared by the user
    const std::optional<Shortcut> shortcut = ShortcutSymbols::shortcutFromArray(*stored);
    if (!shortcut || !isAcceptable(*shortcut)) {
        qCWarning(lcShortcuts) << "Stored shortcut of" << name << "is not usable; using the default";
        return fallback;
    }
    return shortcut;
}

void ShortcutRegistry::define(const QString& name, const std::optional<Shortcut>& defaultShortcut)
{
    // Returning here keeps the first default and leaves the current value alone.
    if (m_names.contains(name))
        return;
    m_order << name;
    // The stored value is read at once, so a storage set before define applies right away.
    m_names.insert(name, Entry{defaultShortcut, loadStored(name, defaultShortcut)});
    syncGrabs();
}

std::optional<Shortcut> ShortcutRegistry::shortcut(const QString& name) const
{
    const auto it = m_names.constFind(name);
    return it == m_names.constEnd() ? std::nullopt : it->current;
}

bool ShortcutRegistry::isAcceptable(const Shortcut& shortcut)
{
    // The shortcut must be valid, have at least one modifier and a key with a symbol token, so a
    // bare key is refused.
    return shortcut.isValid() && shortcut.modifiers != ShortcutModifiers()
        && !ShortcutSymbols::tokenForKey(shortcut.key).isEmpty();
}

bool ShortcutRegistry::setShortcut(const QString& name, const std::optional<Shortcut>& shortcut)
{
    if (shortcut && !isAcceptable(*shortcut)) {
        qCWarning(lcShortcuts).noquote() << "Refusing shortcut" << ShortcutSymbols::shortcutToArray(*shortcut) << "(key"
                                         << shortcut->key << ") for" << name << "- it needs a modifier and a known key";
        return false;
    }
    if (!m_names.contains(name)) {
        m_order << name;
        // A name not yet defined gets an empty Entry, so its default is nullopt.
        m_names.insert(name, Entry{});
    }
    // The value is written before the equality check, so setting the current value again still
    // stores it, and the name keeps its own value from then on.
    if (m_storage.write)
        m_storage.write(storageKey(name), shortcut ? ShortcutSymbols::shortcutToArray(*shortcut) : QStringList());
    Entry& entry = m_names[name];
    // An unchanged value needs no regrab and no signal, but still counts as success.
    if (entry.current == shortcut)
        return true;
    entry.current = shortcut;
    syncGrabs();
    emit shortcutChanged(name);
    return true;
}

void ShortcutRegistry::onKeyDown(const QString& name, Handler handler) { m_downHandlers[name] << std::move(handler); }

void ShortcutRegistry::onKeyUp(const QString& name, Handler handler) { m_upHandlers[name] << std::move(handler); }

void ShortcutRegistry::removeAllHandlers()
{
    m_downHandlers.clear();
    m_upHandlers.clear();
}

int ShortcutRegistry::handlerCount() const
{
    int count = 0;
    for (const auto& list : m_downHandlers)
        count += list.size();
    for (const auto& list : m_upHandlers)
        count += list.size();
    return count;
}

void ShortcutRegistry::enable(const QStringList& names)
{
    for (const QString& name : names)
        m_disabled.remove(name);
    syncGrabs();
}

void ShortcutRegistry::disable(const QStringList& names)
{
    for (const QString& name : names)
        m_disabled.insert(name);
    syncGrabs();
}

void ShortcutRegistry::suspendGrabs()
{
    // Only the first suspend gives the grabs back; nested calls only count.
    if (m_suspendCount++ == 0)
        syncGrabs();
}

void ShortcutRegistry::resumeGrabs()
{
    // A resume without a matching suspend is ignored at zero. Only the last matching resume takes
    // the grabs again.
    if (m_suspendCount > 0 && --m_suspendCount == 0)
        syncGrabs();
}

bool ShortcutRegistry::isHeldElsewhere(const Shortcut& shortcut)
{
    // An invalid shortcut, or one we grab already, is not held elsewhere.
    if (!shortcut.isValid() || m_grabbed.contains(shortcut))
        return false;
    // A failed grab means another application holds it, unless the back-end has an error; then it
    // cannot tell and answers false.
    if (!grab(shortcut))
        return m_error.isEmpty();
    ungrab(shortcut);
    return false;
}

bool ShortcutRegistry::takeKey(const Shortcut& key, Handler pressed)
{
    // Taking a key again only swaps its handler and keeps the existing grab.
    if (m_taken.contains(key)) {
        m_taken[key] = std::move(pressed);
        return true;
    }
    // A combination that a named shortcut has grabbed cannot also be taken.
    if (!key.isValid() || m_grabbed.contains(key) || !grab(key))
        return false;
    m_taken.insert(key, std::move(pressed));
    return true;
}

void ShortcutRegistry::releaseKey(const Shortcut& key)
{
    // Only keys that were actually taken are ungrabbed.
    if (m_taken.remove(key))
        ungrab(key);
}

bool ShortcutRegistry::holdKeyboard(TypedHandler typed)
{
    // While the keyboard is already held, only the handler is replaced and nothing is grabbed
    // again.
    if (!m_typed && !grabKeyboard())
        return false;
    // A null handler becomes a do-nothing one, because holdsKeyboard and releaseKeyboard test
    // whether m_typed is set.
    m_typed = typed ? std::move(typed) : [](const TypedKey&) {};
    return true;
}

void ShortcutRegistry::releaseKeyboard()
{
    if (!m_typed || m_releasingKeyboard)
        return;
    // The back-end hands over the keys it has read already, while `typed` still hears them.
    m_releasingKeyboard = true;
    ungrabKeyboard();
    m_releasingKeyboard = false;
    // m_typed is cleared only after ungrabKeyboard, so the keys it hands over late still reach the
    // handler.
    m_typed = nullptr;
}

void ShortcutRegistry::deliverTyped(const TypedKey& key)
{
    if (const TypedHandler typed = m_typed) // copied: it may release the keyboard
        typed(key);
}

void ShortcutRegistry::syncGrabs()
{
    QSet<Shortcut> wanted;
    // A name is wanted when it has a shortcut, is enabled and grabs are not suspended. While
    // suspended the wanted set is empty, so every grab is given back.
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) {
        if (it->current && isEnabled(it.key()) && !grabsSuspended())
            wanted.insert(*it->current);
    }
    for (const Shortcut& shortcut : m_grabbed - wanted) {
        ungrab(shortcut);
        m_grabbed.remove(shortcut);
        // Forgetting the held state as well means a late release of this combination fires no
        // key-up handlers.
        m_held.remove(shortcut);
    }
    // A combination that was taken before is tried again: its holder may have gone.
    for (const Shortcut& shortcut : wanted - m_grabbed) {
        // A combination that fails to grab stays out of m_grabbed, and the loop below reports it.
        if (grab(shortcut))
            m_grabbed.insert(shortcut);
    }
    if (grabsSuspended())
        return; // nothing is grabbed on purpose: availability stays as last known

    for (const QString& name : std::as_const(m_order)) {
        const std::optional<Shortcut> current = m_names.value(name).current;
        // A name with no shortcut, or a disabled one, counts as available.
        const bool available = !current || !isEnabled(name) || m_grabbed.contains(*current);
        const auto reported = m_unavailable.constFind(name);
        if (available) {
            if (reported != m_unavailable.constEnd()) {
                m_unavailable.remove(name);
                if (m_error.isEmpty())
                    qCInfo(lcShortcuts) << "Shortcut" << name << "works again";
                emit availabilityChanged(name, true);
            }
            continue;
        }
        // Reported once per name and combination, not again on every later sync.
        if (reported != m_unavailable.constEnd() && reported.value() == *current)
            continue;
        // availabilityChanged(false) is only sent on the change from available. For example, name
        // A on Ctrl+K, held elsewhere, then set to Ctrl+J, also held elsewhere, gives two
        // shortcutUnavailable signals and one availabilityChanged.
        const bool wasAvailable = reported == m_unavailable.constEnd();
        m_unavailable.insert(name, *current);
        // A back-end that can take no shortcut at all has said why once already.
        if (m_error.isEmpty())
            qCWarning(lcShortcuts).noquote() << "Shortcut" << name << ShortcutSymbols::displayText(*current)
                                             << "is unavailable: another application holds it";
        else
            qCDebug(lcShortcuts).noquote() << "Shortcut" << name << "is unavailable:" << m_error;
        emit shortcutUnavailable(name, *current);
        if (wasAvailable)
            emit availabilityChanged(name, false);
    }
}

void ShortcutRegistry::fire(const Shortcut& shortcut, const QHash<QString, QList<Handler>>& handlers)
{
    // Copied first: a handler may change the registry.
    QList<Handler> toRun;
    for (const QString& name : std::as_const(m_order)) {
        // Several names may share one combination: the handlers of each enabled one run, in
        // definition order.
        if (isEnabled(name) && m_names.value(name).current == shortcut)
            toRun << handlers.value(name);
    }
    for (const Handler& handler : std::as_const(toRun)) {
        if (handler)
            handler();
    }
}

void ShortcutRegistry::deliverPress(Shortcut shortcut)
{
    // Taken keys come first and skip the repeat check, so their handler runs on every press,
    // auto-repeat included.
    if (const auto taken = m_taken.constFind(shortcut); taken != m_taken.constEnd()) {
        const Handler pressed = taken.value(); // copied: it may release the key
        if (pressed)
            pressed();
        return;
    }
    if (!m_grabbed.contains(shortcut) || m_held.contains(shortcut))
        return; // auto-repeat of a held key, or a late event of a released grab
    m_held.insert(shortcut);
    // The signal carries the first enabled name with this combination, or an empty string when no
    // enabled name has it.
    const auto named = std::find_if(m_order.cbegin(), m_order.cend(),
        [&](const QString& name) { return isEnabled(name) && m_names.value(name).current == shortcut; });
    emit shortcutPressed(named == m_order.cend() ? QString() : *named);
    fire(shortcut, m_downHandlers);
}

void ShortcutRegistry::deliverRelease(Shortcut shortcut)
{
    // Only the release of a press that passed deliverPress fires key-up handlers; any other
    // release is ignored.
    if (!m_held.remove(shortcut))
        return;
    fire(shortcut, m_upHandlers);
}

void ShortcutRegistry::regrabAll()
{
    // Key codes are physical: a key held through a mapping change still sends its release, which
    // must still end the press.
    const QSet<Shortcut> held = m_held;
    for (const Shortcut& shortcut : std::as_const(m_grabbed))
        ungrab(shortcut);
    // With m_grabbed emptied, syncGrabs grabs every wanted combination afresh and reports
    // availability again.
    m_grabbed.clear();
    // Taken keys are not in m_grabbed, so they are grabbed again here directly.
    for (auto it = m_taken.cbegin(); it != m_taken.cend(); ++it) {
        ungrab(it.key());
        grab(it.key());
    }
    syncGrabs();
    // Only held combinations that were grabbed again stay held, so their release still fires
    // key-up. Any that failed to grab are forgotten.
    m_held = held & m_grabbed;
}
