#pragma once

#include "ShortcutRegistry.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

// What the user types from the prompt key's press until its picker takes the keys: the keyboard
// is held (ShortcutRegistry::holdKeyboard) and each key kept, then typed into the picker as if
// typed there, or dropped when the picker does not open. Escape before the picker shows cancels
// its opening. The keyboard is never held longer than the bound: then the owner decides
// (boundReached). The shell drives it; the world test drives the same one.
class PromptKeyHold : public QObject {
    Q_OBJECT
public:
    using TypedKey = ShortcutRegistry::TypedKey;
    // Types one key where it goes; false when nothing is left there to take more (the picker closed).
    using Typer = std::function<bool(const TypedKey&)>;

    PromptKeyHold(ShortcutRegistry& shortcuts, int boundMs, QObject* parent = nullptr);
    ~PromptKeyHold() override;

    // The prompt key went down: the keyboard is held, unless an opening under way holds it already.
    void pressed();
    // The picker is asked to open (also when the key's press was not heard).
    void opening() { m_opening = true; }
    // Escape came before the picker showed: it does not open, and what was typed for it goes nowhere.
    void cancel();
    // The picker takes keys from now on (Escape is its own); they are typed in by replay().
    void shown() { m_shown = true; }
    // The picker takes the keys: the keyboard goes back (the keys read already come first), the
    // opening ends, and each key is typed in by `type` until it says the picker is gone.
    void replay(const Typer& type);
    // The keys typed so far go nowhere, and the keyboard goes back; the opening goes on.
    void drop();
    // The opening ended without a picker: as drop(), and the next press starts a new one.
    void end();

    bool isOpening() const { return m_opening; }
    bool isCancelled() const { return m_cancelled; }
    bool isShown() const { return m_shown; }
    bool holds() const { return m_held; }
    // Keys typed for this opening that will not reach a picker: held still, or dropped already
    // (Escape's own cancel aside).
    qsizetype keysLost() const { return m_typed.size() + m_dropped; }
    // The capture the opening reads its selection with (0: none yet).
    quint64 capture() const { return m_capture; }
    void setCapture(quint64 capture) { m_capture = capture; }

    // Where a key typed into the hold goes first, when it takes it (a menu of ours that is open).
    Typer divert;

signals:
    // Escape typed before the picker showed.
    void escapePressed();
    // The keyboard was held for its whole bound.
    void boundReached();

private:
    void typed(const TypedKey& key);
    // The hold ends: the bound stops and the keyboard goes back.
    void letGo();

    ShortcutRegistry& m_shortcuts;
    int m_boundMs = 0;
    bool m_opening = false;   // from the prompt key's press until the picker takes keys or does not open
    bool m_held = false;      // the keyboard is held meanwhile
    bool m_cancelled = false; // Escape came: no picker
    bool m_shown = false;     // the picker takes keys: Escape is its own
    quint64 m_capture = 0;
    QList<TypedKey> m_typed;
    qsizetype m_dropped = 0;
    QTimer m_bound; // the keyboard is never held longer
};
