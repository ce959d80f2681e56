/*
 * Shows the two accessibility prompts: a warning dialog when a capture got no text, and a corner
 * notice when it read the text another way. Both are heap windows that delete themselves on close
 * and call enable() on the service when "Turn On" is clicked. Function-local statics keep the
 * dialog to one at a time and the notice to once per run.
 */
#include "AccessibilityPermissionAlert.h"

#include "AccessibilityService.h"
#include "Announcement.h"
#include "Timings.h"
#include "Logging.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

void AccessibilityPermissionAlert::show(AccessibilityService& accessibility, QWidget* parent)
{
    // One alert at a time, however often captures notice.
    static QPointer<QMessageBox> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Accessibility Permission Required"),
        QStringLiteral("Accessibility Permission Required"), QMessageBox::NoButton, parent);
    alert->setInformativeText(
        QStringLiteral("Please turn on desktop accessibility for Quillo: it reads the selected text through the "
                       "accessibility service (AT-SPI). Applications that were already running may need a restart."));
    QPushButton* turnOn = alert->addButton(QStringLiteral("Turn On"), QMessageBox::AcceptRole);
    alert->addButton(QMessageBox::Cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Only the "Turn On" button acts; Cancel or closing the dialog does nothing. The service is
    // captured by reference, so it must outlive the dialog.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [&accessibility, turnOn](QAbstractButton* button) {
        if (button == turnOn)
            accessibility.enable();
    });
    open = alert;
    // open() shows the dialog window-modal and returns at once, so the caller is not blocked.
    alert->open();
    qCInfo(lcText) << "Accessibility alert shown";
}

void AccessibilityPermissionAlert::offerOnce(AccessibilityService& accessibility)
{
    static bool offered = false;
    if (offered)
        return;
    // Set before the notice is built, so later captures in the same run show nothing, whether or
    // not this notice was answered.
    offered = true;

    // A tool tip window: the window manager never gives it the focus, and a click still reaches it.
    auto* notice = new NoticePanel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    notice->setAttribute(Qt::WA_StyledBackground);
    notice->setObjectName(QStringLiteral("accessibilityNotice"));
    notice->setStyleSheet(QStringLiteral(
        "#accessibilityNotice { background: rgba(30,30,34,235); border-radius: 10px; }"
        "QLabel { color: white; }"
        "QPushButton { color: white; background: rgba(255,255,255,30); border: none; border-radius: 6px; padding: 4px 12px; }"
        "QPushButton:focus { outline: none; }"));

    auto* message = new QLabel(
        QStringLiteral("Desktop accessibility is off. Quillo read this selection without it, but some applications "
                       "share their selected text only through it."),
        notice);
    message->setWordWrap(true);
    notice->setAccessibleName(message->text()); // what is heard as it appears
    auto* turnOn = new QPushButton(QStringLiteral("Turn On"), notice);
    auto* notNow = new QPushButton(QStringLiteral("Not Now"), notice);
    turnOn->setAccessibleName(QStringLiteral("Turn on desktop accessibility"));
    notNow->setAccessibleName(QStringLiteral("Not now"));
    QObject::connect(turnOn, &QPushButton::clicked, notice, [notice, &accessibility] {
        accessibility.enable();
        notice->close();
    });
    QObject::connect(notNow, &QPushButton::clicked, notice, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(notNow);
    buttons->addWidget(turnOn);
    auto* layout = new QVBoxLayout(notice);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(message);
    layout->addLayout(buttons);
    // With word wrap and a fixed width, adjustSize settles the height to fit the text and buttons.
    notice->setFixedWidth(360);
    notice->adjustSize();
    // Top right: clear of the picker (top centre) and of the tray's notices (beside the tray).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Places the notice 16 pixels in from the top right of the available area: an area 1920
        // wide starting at 0,0 has right() 1919, giving x = 1919 - 360 - 16 = 1543 and y = 16.
        notice->move(area.right() - notice->width() - 16, area.top() + 16);
    }
    notice->show();
    // An offer to act on stays longer than a plain notice.
    QTimer::singleShot(Timings::current().accessibilityOfferMs, notice, &QWidget::close);
    qCInfo(lcText) << "Accessibility notice shown";
}
