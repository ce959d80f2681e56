/*
 * Hands the user's clipboard to one holder at a time, in the order asked. take() numbers a request
 * and queues it, and next() starts the first queued request whose holder still exists. next()
 * always runs later, from the event loop. A turn ends through end(), when its holder is destroyed,
 * or when the single-shot m_bound timer set to boundMs() fires. Each ending clears m_current and
 * schedules next().
 */
#include "ClipboardTurns.h"

#include "Logging.h"
#include "Timings.h"

#include <QLoggingCategory>

#include <algorithm>

ClipboardTurns::ClipboardTurns(QObject* parent)
    : QObject(parent)
{
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        qCWarning(lcText) << "a clipboard turn outlasted its deadlines: the next one goes";
        end(m_current);
    });
}

int ClipboardTurns::boundMs()
{
    // A snapshot and a copy read each to their bound, the held modifiers, the copy chord, and a
    // paste's whole wait for its reader.
    const Timings& t = Timings::current();
    return 2 * t.clipboardTransferBoundMs + t.modifierReleaseWaitMs + t.copyChordDeadlineMs + t.pasteChordDelayMs
        + std::max(t.clipboardGiveBackDeadlineMs, t.terminalPasteDeadlineMs) + t.pasteTakenSettleMs;
}

ClipboardTurns::Turn ClipboardTurns::take(QObject* holder, Start start)
{
    // Pre-increment makes the first turn 1, so 0 never names a turn and holds(0) stays false.
    const Turn turn = ++m_last;
    if (m_current || !m_waiting.empty())
        qCInfo(lcText) << "the clipboard is borrowed: waiting for its turn";
    m_waiting.push_back({turn, holder, std::move(start)});
    // Deferred even when the clipboard is free, so start never runs inside take() and the caller
    // already has its turn number.
    QTimer::singleShot(0, this, &ClipboardTurns::next);
    return turn;
}

void ClipboardTurns::end(Turn turn)
{
    if (!holds(turn)) {
        std::erase_if(m_waiting, [turn](const Waiting& waiting) { return waiting.turn == turn; });
        return;
    }
    m_current = 0;
    m_bound.stop();
    disconnect(m_holderGone);
    QTimer::singleShot(0, this, &ClipboardTurns::next);
}

void ClipboardTurns::next()
{
    while (!m_current && !m_waiting.empty()) {
        Waiting waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
        // A holder destroyed while it waited is skipped, since its QPointer is null.
        if (!waiting.holder)
            continue;
        const Turn turn = waiting.turn;
        m_current = turn;
        m_holderGone = connect(waiting.holder, &QObject::destroyed, this, [this, turn] { end(turn); });
        m_bound.start(boundMs());
        waiting.start(turn);
    }
}
