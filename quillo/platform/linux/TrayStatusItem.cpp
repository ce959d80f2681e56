#include "TrayStatusItem.h"

#include "Announcement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

TrayStatusItem::TrayStatusItem()
    : m_tray(new QSystemTrayIcon(this))
    , m_hostWatch(new QTimer(this))
{
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    // Qt picks up a tray host that starts later by itself; we only need to notice for the fallback.
    m_lastAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_hostWatch->setInterval(2000);
    connect(m_hostWatch, &QTimer::timeout, this, [this] {
        const bool available = QSystemTrayIcon::isSystemTrayAvailable();
        if (available != m_lastAvailable) {
            m_lastAvailable = available;
            emit hostAvailabilityChanged(available);
        }
    });
    m_hostWatch->start();
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setIcon(const QIcon& icon) { m_tray->setIcon(icon); }

void TrayStatusItem::setMenu(QMenu* menu) { m_tray->setContextMenu(menu); }

QMenu* TrayStatusItem::menu() const { return m_tray->contextMenu(); }

void TrayStatusItem::show()
{
    m_tray->setToolTip(QStringLiteral("Quillo"));
    m_tray->show();
}

bool TrayStatusItem::isHostAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayStatusItem::showMessage(const QString& title, const QString& message)
{
    m_tray->showMessage(title, message, QSystemTrayIcon::Information, 4000);
    // WORKAROUND: without a notification service Qt shows the message in a balloon of its own
    // (QBalloonTip), which screen readers see as an unnamed pane with an unnamed close button:
    // make it a notification that says the message. A desktop notification service is read by the
    // screen reader itself.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QBalloonTip") && window->isVisible()) {
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                if (button->text().isEmpty() && button->accessibleName().isEmpty())
                    button->setAccessibleName(tr("Close"));
            Announcement::setRole(window, QAccessible::Notification);
            Announcement::announce(window, message);
        }
    }
}
