#pragma once

#include "LiveNotice.h"

#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>
#include <QTimer>

class StatusMenu;
class QWidget;

// The short messages for the user, one on screen at a time: through the tray (whose own balloon a
// next message would replace at once), or a small label near the top of the screen when there is
// no tray. A message that comes while another shows waits for it to go (or for its time to be
// up: a balloon under the pointer stays until clicked), so none goes unseen.
class Notices : public QObject {
    Q_OBJECT
public:
    explicit Notices(StatusMenu& menu, QObject* parent = nullptr);

    void show(const QString& message);
    // A message worded when its turn comes: what it says of the clipboard is true as it shows.
    void show(const LiveNotice& words);
    // Takes back a message that is still waiting (it would no longer be true); false when it was
    // shown already.
    bool withdraw(const QString& message);

signals:
    // On screen for shownMs (Timings::noticeShownMs), unless the user closes it first.
    void shown(const QString& message, int shownMs);

private:
    bool showing() const;
    void showNext();
    void showLabel(const QString& message, int shownMs);

    StatusMenu& m_menu;
    struct Waiting {
        QString message;
        LiveNotice words; // when set, asked for the message as it shows
    };
    QList<Waiting> m_waiting;
    QPointer<QWidget> m_label;
    QTimer m_turn; // the tray's message on screen has its time
};
