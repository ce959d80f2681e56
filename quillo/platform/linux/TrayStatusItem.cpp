#include "TrayStatusItem.h"

#include "Announcement.h"
#include "Logging.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

// Xlib last: its macros clash with Qt's headers.
#include "X11Connection.h"
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

TrayStatusItem::TrayStatusItem()
    : m_tray(new QSystemTrayIcon(this))
{
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    // Qt picks up a tray host that starts later by itself; we only need to notice for the fallback.
    m_lastAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    // The watch's own X connection is opened once the icon is shown: it would delay the icon.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QTimer::singleShot(0, this, &TrayStatusItem::watchTraySelection);
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::watchTraySelection()
{
    m_x11 = std::make_unique<X11Connection>(QByteArray(), [this](XEvent& event) { handle(event); });
    Display* display = m_x11->display();
    int errorBase = 0;
    if (!display || !XFixesQueryExtension(display, &m_fixesEventBase, &errorBase)) {
        qCWarning(lcWindows) << "no XFixes: a tray host that comes or goes later is not noticed";
        m_x11.reset();
        return;
    }
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    m_traySelection = XInternAtom(display, name.constData(), False);
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), m_traySelection,
        XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
            | XFixesSelectionClientCloseNotifyMask);
    const bool hostPresent = XGetSelectionOwner(display, m_traySelection) != None;
    m_throughDBus = m_lastAvailable && !hostPresent;
    m_x11->drainSoon();
    // A host that came since the start has sent no event to this connection.
    if (hostPresent && !m_lastAvailable) {
        m_lastAvailable = true;
        qCInfo(lcWindows) << "tray host available";
        emit hostAvailabilityChanged(true);
    }
}

void TrayStatusItem::handle(XEvent& event)
{
    if (event.type != m_fixesEventBase + XFixesSelectionNotify)
        return;
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notify.selection != m_traySelection)
        return;
    // A host that goes away leaves no owner; a new one sets itself as the owner.
    const bool hostPresent = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
    const bool available = hostPresent || m_throughDBus;
    if (available == m_lastAvailable)
        return;
    m_lastAvailable = available;
    qCInfo(lcWindows) << "tray host" << (available ? "available" : "gone");
    emit hostAvailabilityChanged(available);
}

void TrayStatusItem::setIcon(const QIcon& icon) { m_tray->setIcon(icon); }

void TrayStatusItem::setMenu(QMenu* menu) { m_tray->setContextMenu(menu); }

QMenu* TrayStatusItem::menu() const { return m_tray->contextMenu(); }

void TrayStatusItem::show()
{
    m_tray->setToolTip(QStringLiteral("Quillo"));
    m_tray->show();
    // The dock request goes to the tray host now, not when the start-up's remaining work lets the
    // event loop flush it.
    QGuiApplication::sync();
}

QRect TrayStatusItem::geometry() const { return m_tray->geometry(); }

bool TrayStatusItem::isHostAvailable() const
{
    // Between an X host's change and Qt's own notice of it, the X event is the newer word.
    if (m_x11 && !m_throughDBus)
        return m_lastAvailable;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayStatusItem::isShowingMessage() const { return m_balloon && m_balloon->isVisible(); }

void TrayStatusItem::showMessage(const QString& title, const QString& message, int shownMs)
{
    m_tray->showMessage(title, message, QSystemTrayIcon::Information, shownMs);
    // WORKAROUND: without a notification service Qt 6.4.2 shows the message in a balloon of its
    // own (QBalloonTip), which screen readers see as an unnamed pane with an unnamed close
    // button: make it a notification that says the message. A desktop notification service is
    // read by the screen reader itself. The balloon is one: the next message would replace it at
    // once, so it is followed until it closes (it deletes itself then). Without it
    // tst_app_accessibility::noticeIsAnnounced fails (the tray of the end-to-end desktop has no
    // notification service).
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QBalloonTip") && window->isVisible()) {
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                if (button->text().isEmpty() && button->accessibleName().isEmpty())
                    button->setAccessibleName(tr("Close"));
            Announcement::setRole(window, QAccessible::Notification);
            Announcement::announce(window, message);
            m_balloon = window;
            connect(window, &QObject::destroyed, this, &StatusItem::messageClosed, Qt::QueuedConnection);
        }
    }
}
