#include "AccessibilityPermissionAlert.h"

#include "AccessibilityService.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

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
    alert->setInformativeText(QStringLiteral(
        "Please turn on desktop accessibility for Quillo: it reads the selected text through the "
        "accessibility service (AT-SPI). Applications that were already running may need a restart."));
    QPushButton* turnOn = alert->addButton(QStringLiteral("Turn On"), QMessageBox::AcceptRole);
    alert->addButton(QMessageBox::Cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [&accessibility, turnOn](QAbstractButton* button) {
        if (button == turnOn)
            accessibility.enable();
    });
    open = alert;
    alert->open();
}
