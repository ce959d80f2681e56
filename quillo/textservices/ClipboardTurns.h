#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

// Whose turn it is with the user's clipboard. A selection capture's copy and a paste each borrow it
// from their snapshot until they give it back; run side by side, one would take the other's change
// for its own (a capture reading the paste's give-back as the selection, a capture's give-back
// replacing a paste's text before the target read it). Turns are given one at a time, in the order
// asked, from the event loop; a turn ends when its holder ends it or is destroyed, or at the longest
// time a capture or a paste can legitimately hold it, so a stuck one never blocks the next for ever.
class ClipboardTurns : public QObject {
    Q_OBJECT
public:
    using Turn = quint64;
    using Start = std::function<void(Turn)>;

    explicit ClipboardTurns(QObject* parent = nullptr);

    // Asks for a turn for `holder`; `start` is called, later, once it is the holder's turn.
    Turn take(QObject* holder, Start start);
    // Ends a turn, or drops it while it waits. Ending one that is over already changes nothing.
    void end(Turn turn);
    bool holds(Turn turn) const { return turn != 0 && turn == m_current; }

    // The longest a capture's or a paste's turn lasts by their own deadlines.
    static int boundMs();

private:
    struct Waiting {
        Turn turn;
        QPointer<QObject> holder;
        Start start;
    };
    void next();

    std::deque<Waiting> m_waiting;
    Turn m_current = 0;
    Turn m_last = 0;
    QTimer m_bound;
    QMetaObject::Connection m_holderGone;
};
