#pragma once

#include "Shortcut.h"
#include "Logging.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>


// Named global shortcuts that fire while another application has the focus.
//
// Each name is defined once with a default; the default holds until a shortcut is set or cleared
// for the name, and from then on the registry keeps the name's own value (one storage entry per
// name). Key-down handlers run once per physical press, key-up handlers once per release, on the
// thread the registry lives on. Disabled names do not fire, and their key combination is given
// back to the other applications.
//
// This class holds the book-keeping; a back-end (X11, or the fake) only takes and releases key
// combinations and reports presses and releases through deliverPress()/deliverRelease().
class ShortcutRegistry : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;
    // A key pressed while the keyboard is held: the key (a Qt::Key; letters upper case, as Qt
    // reports them), the modifiers held and the text it types (empty for Return, Escape, arrows).
    struct TypedKey {
        int key = 0;
        ShortcutModifiers modifiers;
        QString text;
    };
    using TypedHandler = std::function<void(const TypedKey&)>;

    // Where each name's shortcut is kept between runs: a symbol array per key, [] when the user
    // cleared it. Without a storage the registry remembers in memory only.
    struct Storage {
        std::function<std::optional<QStringList>(const QString& key)> read;
        std::function<void(const QString& key, const QStringList& symbols)> write;
    };
    static QString storageKey(const QString& name) { return QStringLiteral("KeyboardShortcuts_") + name; }

    explicit ShortcutRegistry(QObject* parent = nullptr);
    ~ShortcutRegistry() override;

    // Names already defined re-read their stored value from the new storage.
    void setStorage(Storage storage);

    // First definition wins; later calls for the same name change nothing.
    void define(const QString& name, const std::optional<Shortcut>& defaultShortcut);
    bool isDefined(const QString& name) const { return m_names.contains(name); }
    QStringList names() const { return m_order; }

    std::optional<Shortcut> shortcut(const QString& name) const;
    // Replaces the name's hot key and persists it; nullopt clears it. A shortcut without a modifier,
    // or with a key that has no symbol, is refused (false): a bare key would be taken away from
    // every application. Defines the name (without default) if needed.
    bool setShortcut(const QString& name, const std::optional<Shortcut>& shortcut);
    static bool isAcceptable(const Shortcut& shortcut);

    void onKeyDown(const QString& name, Handler handler);
    void onKeyUp(const QString& name, Handler handler);
    // Afterwards no handler of any name is registered.
    void removeAllHandlers();
    int handlerCount() const;

    void enable(const QStringList& names);
    void disable(const QStringList& names);
    bool isEnabled(const QString& name) const { return !m_disabled.contains(name); }

    // While the user records a new shortcut the keys must reach our own window, not fire the old
    // shortcuts: every grab is given back until the matching resumeGrabs(). Calls nest.
    void suspendGrabs();
    void resumeGrabs();
    bool grabsSuspended() const { return m_suspendCount > 0; }

    // Takes a key for a short while beside the named shortcuts, a bare key too (Escape while a wait
    // shows): `pressed` runs at each press until releaseKey(). Never stored. False when it could
    // not be taken (a named shortcut or another application holds it).
    bool takeKey(const Shortcut& key, Handler pressed);
    void releaseKey(const Shortcut& key);

    // Holds the whole keyboard for a short while (a window of ours about to show): every key
    // pressed goes to `typed` instead of the active window, our shortcuts and taken keys aside,
    // which fire as ever; modifiers alone are not told. The keys we send ourselves still reach
    // their window (the back-end lets go around them). False when the keyboard cannot be held
    // (another application holds it): then the keys reach the active window.
    bool holdKeyboard(TypedHandler typed);
    void releaseKeyboard();
    bool holdsKeyboard() const { return static_cast<bool>(m_typed); }

    // Whether another application holds `shortcut` right now, asked by taking it and giving it
    // back at once (a combination we hold ourselves is not held elsewhere). False when the back-end
    // cannot tell (errorString() says why): then no shortcut works anyway.
    bool isHeldElsewhere(const Shortcut& shortcut);

    // False while the name is enabled and has a shortcut that another application holds.
    bool isAvailable(const QString& name) const { return !m_unavailable.contains(name); }
    // Why the back-end cannot take any shortcut at all (e.g. no X display); empty when it can.
    QString errorString() const { return m_error; }

signals:
    void shortcutChanged(const QString& name);
    // One of the installed shortcuts went down (before its key-down handlers run): the moment the
    // work it asks for began, for what counts the user's moves since. `name` is the shortcut's.
    void shortcutPressed(const QString& name);
    // The name's key combination is held by another application: it will not fire.
    void shortcutUnavailable(const QString& name, const Shortcut& shortcut);
    void availabilityChanged(const QString& name, bool available);

protected:
    // Takes the key combination for this application; false when that is impossible.
    virtual bool grab(const Shortcut& shortcut) = 0;
    virtual void ungrab(const Shortcut& shortcut) = 0;
    // Takes the whole keyboard; false when that is impossible. Given back, the keys typed before
    // that are delivered (deliverTyped) before ungrabKeyboard() returns.
    virtual bool grabKeyboard() { return false; }
    virtual void ungrabKeyboard() {}

    // Back-ends report every press (auto-repeat included) and release of a grabbed combination.
    // By value: a back-end passes its own record of the key, which a handler may change (a key taken).
    void deliverPress(Shortcut shortcut);
    void deliverRelease(Shortcut shortcut);
    // A key pressed while the keyboard is held, neither a shortcut nor a taken key.
    void deliverTyped(const TypedKey& key);
    // The key mapping changed: give back every grab and take them again.
    void regrabAll();
    QSet<Shortcut> grabbedShortcuts() const { return m_grabbed; }
    QSet<Shortcut> heldShortcuts() const { return m_held; }
    bool isTakenKey(const Shortcut& key) const { return m_taken.contains(key); }
    void setErrorString(const QString& error) { m_error = error; }

private:
    struct Entry {
        std::optional<Shortcut> defaultShortcut;
        std::optional<Shortcut> current;
    };
    std::optional<Shortcut> loadStored(const QString& name, const std::optional<Shortcut>& fallback) const;
    void syncGrabs();
    void fire(const Shortcut& shortcut, const QHash<QString, QList<Handler>>& handlers);

    Storage m_storage;
    QHash<QString, Entry> m_names;
    QStringList m_order;
    QSet<QString> m_disabled;
    QHash<QString, Shortcut> m_unavailable; // name -> the combination reported as taken
    QHash<QString, QList<Handler>> m_downHandlers;
    QHash<QString, QList<Handler>> m_upHandlers;
    QSet<Shortcut> m_grabbed;
    QSet<Shortcut> m_held;            // pressed and not yet released: repeats of these are not presses
    QHash<Shortcut, Handler> m_taken; // takeKey()'s keys
    TypedHandler m_typed;             // while the keyboard is held
    bool m_releasingKeyboard = false;
    QString m_error;
    int m_suspendCount = 0;
};
