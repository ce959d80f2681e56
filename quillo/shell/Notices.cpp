#include "Notices.h"

#include "Announcement.h"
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
}

void Notices::show(const QString& message)
{
    m_waiting.append({message, {}});
    showNext();
}

void Notices::show(const LiveNotice& words)
{
    if (!words)
        return;
    m_waiting.append({QString(), words});
    showNext();
}

bool Notices::withdraw(const QString& message)
{
    return m_waiting.removeIf([&](const Waiting& waiting) { return !waiting.words && waiting.message == message; }) > 0;
}

bool Notices::showing() const
{
    if (m_label)
        return true;
    return m_turn.isActive() && m_menu.isTrayAvailable() && m_menu.statusItem()->isShowingMessage();
}

void Notices::showNext()
{
    QString message;
    while (message.isEmpty()) {
        if (m_waiting.isEmpty() || showing())
            return;
        const Waiting next = m_waiting.takeFirst();
        message = next.words ? next.words() : next.message;
    }
    const int shownMs = Timings::current().noticeShownMs(message.size());
    qCInfo(lcApp) << "Notice shown," << message.size() << "characters";
    if (m_menu.isTrayAvailable()) {
        StatusItem* item = m_menu.statusItem();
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
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setAttribute(Qt::WA_ShowWithoutActivating);
    label->setWordWrap(true);
    label->setMaximumWidth(420);
    label->setMargin(12);
    label->setStyleSheet(QStringLiteral("background: rgba(30,30,34,235); color: white; border-radius: 10px;"));
    label->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        label->move(area.center().x() - label->width() / 2, area.top() + 48);
    }
    m_label = label;
    connect(label, &QObject::destroyed, this, &Notices::showNext, Qt::QueuedConnection);
    label->show();
    QTimer::singleShot(shownMs, label, &QWidget::close);
}
