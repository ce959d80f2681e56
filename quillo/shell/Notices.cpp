/*
 * Queues messages for the user and shows them one at a time, as the tray item's message or,
 * without a tray, as a frameless label near the top of the primary screen. Each show appends to
 * m_waiting and calls showSoon, which shows at once when nothing is on screen and otherwise arms
 * m_soon so the waiting batch overtakes the current one. showNext merges the whole queue into one
 * message. It runs again when the tray message closes, when the label is destroyed, or when m_soon
 * fires.
 */
#include "Notices.h"

#include "Announcement.h"
#include "ClipboardNotices.h"
#include "Logging.h"
#include "StatusItem.h"
#include "StatusMenu.h"
#include "Timings.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>

Notices::Notices(StatusMenu& menu, QObject* parent)
    : QObject(parent)
    , m_menu(menu)
{
    m_turn.setSingleShot(true);
    connect(&m_turn, &QTimer::timeout, this, &Notices::showNext);
    m_soon.setSingleShot(true);
    // With a label, closing it deletes it, and its destroyed signal queues showNext; with the
    // tray, stopping m_turn is enough for showing() to turn false.
    connect(&m_soon, &QTimer::timeout, this, [this] {
        // Overtaking: the one on screen has been read long enough.
        m_turn.stop();
        if (m_label)
            m_label->close();
        else
            showNext();
    });
}

void Notices::show(const QString& message)
{
    m_waiting.append({message, std::nullopt});
    showSoon();
}

void Notices::show(const TextNotice& notice)
{
    m_waiting.append({QString(), notice});
    showSoon();
}

bool Notices::withdraw(const QString& message)
{
    // Only plain messages match, and every waiting duplicate goes; text notices are never
    // withdrawn.
    return m_waiting.removeIf([&](const Waiting& waiting) { return !waiting.notice && waiting.message == message; })
        > 0;
}

void Notices::showSoon()
{
    // One that comes while another shows takes its place once that one has been read a while,
    // together with any others that came meanwhile.
    if (!showing()) {
        showNext();
        return;
    }
    if (m_soon.isActive())
        return;
    const int overtakeMs = Timings::current().noticeOvertakeMs;
    // If overtake is 3000 ms and the current one showed 1200 ms ago, this waits 1800 ms; past due
    // gives 0. Later arrivals join the armed timer.
    m_soon.start(int(std::max<qint64>(0, overtakeMs - m_shownAt.elapsed())));
}

bool Notices::showing() const
{
    if (m_label)
        return true;
    // A tray message counts only while its time runs and the item still shows it: if the user
    // closed it early, nothing is showing.
    return m_turn.isActive() && m_menu.isTrayAvailable() && m_menu.statusItem()->isShowingMessage();
}

void Notices::showNext()
{
    if (m_waiting.isEmpty() || showing())
        return;
    // The batch below empties the queue, so a pending overtake has nothing left to show.
    m_soon.stop();
    // All that wait show as one: the plain messages in the order they came, the text notices
    // together where the first of them came, worded now.
    QStringList parts;
    QList<TextNotice> notices;
    qsizetype noticesAt = -1;
    // Example: waiting [A, notice1, B, notice2] gives parts [A, B] with noticesAt 1, so the
    // message reads "A <notices' words> B"; empty plain messages are dropped.
    for (const Waiting& waiting : std::as_const(m_waiting)) {
        if (waiting.notice) {
            if (noticesAt < 0)
                noticesAt = parts.size();
            notices << *waiting.notice;
        } else if (!waiting.message.isEmpty()) {
            parts << waiting.message;
        }
    }
    m_waiting.clear();
    if (noticesAt >= 0) {
        const QString words = ClipboardNotices::said(notices).words;
        if (!words.isEmpty())
            parts.insert(noticesAt, words);
    }
    const QString message = parts.join(u' ');
    // The queue is already cleared here, so an all-empty batch is discarded unseen.
    if (message.isEmpty())
        return;
    m_shownAt.start();
    const int shownMs = Timings::current().noticeShownMs(message.size());
    qCInfo(lcApp) << "Notice shown," << message.size() << "characters";
    if (m_menu.isTrayAvailable()) {
        StatusItem* item = m_menu.statusItem();
        // UniqueConnection keeps one link however many messages show; each close starts the next
        // batch.
        connect(item, &StatusItem::messageClosed, this, &Notices::showNext, Qt::UniqueConnection);
        item->showMessage(QStringLiteral("Quillo"), message, shownMs);
        m_turn.start(shownMs);
    } else {
        showLabel(message, shownMs);
    }
    emit shown(message, shownMs);
}

void Notices::showLabel(const QString& message, int shownMs)
{
    auto* label = new NoticeLabel(message);
    label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Closing, by timer or overtake, deletes the label, which nulls m_label and ends showing().
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    label->setWordWrap(true);
    label->setMaximumWidth(420);
    label->setMargin(12);
    label->setStyleSheet(QStringLiteral("background: rgba(30,30,34,235); color: white; border-radius: 10px;"));
    label->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centred across the available area, 48 px below its top; with no primary screen the label
        // keeps its default place.
        label->move(area.center().x() - label->width() / 2, area.top() + 48);
    }
    m_label = label;
    // Queued, so showNext runs from the event loop once the label is gone, not inside its
    // destruction.
    connect(label, &QObject::destroyed, this, &Notices::showNext, Qt::QueuedConnection);
    label->show();
    // Bound to the label: a label closed early takes this timer with it.
    QTimer::singleShot(shownMs, label, &QWidget::close);
}
