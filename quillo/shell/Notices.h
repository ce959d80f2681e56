#pragma once

#include "TextNotice.h"

#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include <optional>

class StatusMenu;
class QWidget;

// The short messages for the user, one on screen at a time: through the tray (whose own balloon a
// next message would replace at once), or a small label near the top of the screen when there is
// no tray. Messages that come while another shows wait together and show as one, once the one on
// screen has gone or has been read a while (Timings::noticeOvertakeMs): none goes unseen, and a
// burst never keeps the last one waiting for the sum of their times. Text notices waiting together
// are told in the order of their events, the cause before its consequence.
class Notices : public QObject {
    Q_OBJECT
public:
    explicit Notices(StatusMenu& menu, QObject* parent = nullptr);

    void show(const QString& message);
    // A message worded when its turn comes: what it says of the clipboard is true as it shows.
    void show(const TextNotice& notice);
    // Takes back a message that is still waiting (it would no longer be true); false when it was
    // shown already.
    bool withdraw(const QString& message);

signals:
    // On screen for shownMs (Timings::noticeShownMs), unless the user closes it first.
    void shown(const QString& message, int shownMs);

private:
    bool showing() const;
    void showSoon();
    void showNext();
    void showLabel(const QString& message, int shownMs);

    StatusMenu& m_menu;
    struct Waiting {
        QString message;
        std::optional<TextNotice> notice; // when set, worded as it shows
    };
    QList<Waiting> m_waiting;
    QPointer<QWidget> m_label;
    QTimer m_turn;           // the tray's message on screen has its time
    QTimer m_soon;           // what waits shows together, from the event loop or once overtaking
    QElapsedTimer m_shownAt; // the message on screen showed then
};
