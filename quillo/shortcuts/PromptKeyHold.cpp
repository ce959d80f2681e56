/*
 * Keeps what is typed between the prompt key's press and its picker taking the keys. pressed()
 * asks the registry to hold the keyboard and starts the bound timer; each key the hold reads comes
 * through typed(), which offers it to divert first, turns Escape before the picker shows into
 * escapePressed, and queues anything else. replay() lets go, takes the queue, resets the opening
 * with end() and types the keys in order. drop() and end() discard the queue, and the count behind
 * keysLost() grows by what drop() discards.
 */
#include "PromptKeyHold.h"

#include "Logging.h"

#include <QLoggingCategory>

PromptKeyHold::PromptKeyHold(ShortcutRegistry& shortcuts, int boundMs, QObject* parent)
    : QObject(parent)
    , m_shortcuts(shortcuts)
    , m_boundMs(boundMs)
{
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        qCWarning(lcText) << "the keyboard was held for the picker too long: it is given back";
        emit boundReached();
    });
}

PromptKeyHold::~PromptKeyHold()
{
    // The bound stops first so boundReached cannot fire from an object being destroyed; the
    // registry is asked to release only a hold this object still has.
    m_bound.stop();
    if (m_held)
        m_shortcuts.releaseKeyboard();
}

void PromptKeyHold::pressed()
{
    if (m_opening)
        return; // the opening under way holds what is typed already
    m_opening = true;
    m_held = m_shortcuts.holdKeyboard([this](const TypedKey& key) { typed(key); });
    if (!m_held) {
        qCInfo(lcText) << "the keyboard could not be held: keys typed before the picker shows reach the application";
        return;
    }
    // The bound runs only when the hold was taken: without one there is nothing to give back.
    m_bound.start(m_boundMs);
}

void PromptKeyHold::typed(const TypedKey& key)
{
    if (divert && divert(key))
        return;
    // Escape before the picker shows cancels it, whatever modifier the prompt key left held.
    if (key.key == Qt::Key_Escape && !m_shown) {
        emit escapePressed();
        return;
    }
    m_typed << key;
}

void PromptKeyHold::cancel()
{
    m_cancelled = true;
    drop();
    // drop() has just counted the discarded keys; zeroing the count keeps the keys the user's
    // Escape threw away out of keysLost().
    m_dropped = 0; // the user's own doing
}

void PromptKeyHold::letGo()
{
    m_bound.stop();
    if (m_held)
        m_shortcuts.releaseKeyboard(); // the keys read already are handed to typed() first
    m_held = false;
}

void PromptKeyHold::replay(const Typer& type)
{
    letGo();
    // The queue is taken before end(), whose drop() would otherwise clear it and count these keys
    // as lost.
    const QList<TypedKey> keys = std::exchange(m_typed, {});
    end();
    if (!keys.isEmpty())
        qCInfo(lcText) << keys.size() << "keys typed before the picker showed go into it";
    for (const TypedKey& key : keys) {
        // The first key the typer refuses stops the replay; the keys after it are discarded
        // without being counted, since end() has already zeroed the count.
        if (!type || !type(key))
            break;
    }
}

void PromptKeyHold::drop()
{
    letGo();
    m_dropped += m_typed.size();
    m_typed.clear();
}

void PromptKeyHold::end()
{
    drop();
    m_opening = false;
    m_cancelled = false;
    m_shown = false;
    m_capture = 0;
    m_dropped = 0;
}
