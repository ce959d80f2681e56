/*
 * Builds the General tab of the settings: the account box, the general options card, a row showing
 * whether desktop accessibility is on, and the build and version captions, all in one column. The
 * accessibility state lives in m_accessibilityGranted. checkAccessibility reads it from the
 * platform's permissions, and showAccessibility redraws the icon, text and button from it, so the
 * redraw always follows the read. The state is read again on every show, and again after Turn On
 * asks the desktop to enable accessibility, once the permissions object reports that the state is
 * known.
 */
#include "GeneralTabView.h"

#include "AccessibilityPermission.h"
#include "AccessibilityService.h"
#include "AccountView.h"
#include "AppConfig.h"
#include "GeneralView.h"
#include "HoldKeyMonitor.h"
#include "Permissions.h"
#include "Platform.h"
#include "ShortcutSymbols.h"
#include "SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* captionLine(const QString& text, QWidget* parent)
{
    // Shrinks the label's default font to 85% and halves the alpha of its text colour. A 12 pt
    // default therefore comes out as a half-transparent 10.2 pt caption.
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.5);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// An empty build or version string is shown as N/A, so a caption never reads "Build " with nothing
// after it.
QString orNotAvailable(const QString& value) { return value.isEmpty() ? QStringLiteral("N/A") : value; }

} // namespace

GeneralTabView::GeneralTabView(Platform& platform, AccountSession& session, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
{
    auto* layout = new QVBoxLayout(this);
    // Kept tight enough that the whole tab, signed in, shows on a 800 px screen at a 1.5 scale.
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(20);

    m_account = new AccountView(session, this);
    layout->addWidget(m_account);

    // With no hold-key monitor on this platform, the options card names the right Control keysym
    // as the hold key instead.
    const QString holdKeyName = platform.holdKeyMonitor
        ? platform.holdKeyMonitor->keyName()
        : ShortcutSymbols::holdKeyName(ShortcutSymbols::RightControlKeysym);
    // The platform's shortcuts and launchAtLogin are dereferenced here, so both must exist before
    // this tab is built. Only holdKeyMonitor is checked for null.
    m_general = new GeneralView(*platform.shortcuts, *platform.launchAtLogin, defaults, holdKeyName, this);
    layout->addWidget(m_general);

    auto* footer = new QVBoxLayout;
    footer->setSpacing(8);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->setContentsMargins(0, 8, 0, 8);
    // The stretches on both sides keep the icon, text and button centred as one group.
    statusRow->addStretch(1);
    m_statusIcon = new QLabel(this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("accessibilityStatus"));
    m_turnOn = new QPushButton(tr("Turn On"), this);
    m_turnOn->setAccessibleName(tr("Turn on desktop accessibility"));
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_status);
    statusRow->addWidget(m_turnOn);
    statusRow->addStretch(1);
    footer->addLayout(statusRow);

    auto* numbers = new QVBoxLayout;
    numbers->setSpacing(4);
    auto* build = captionLine(tr("Build %1").arg(orNotAvailable(AppConfig::buildNumber())), this);
    auto* version = captionLine(tr("Version %1").arg(orNotAvailable(AppConfig::version())), this);
    build->setObjectName(QStringLiteral("buildLine"));
    version->setObjectName(QStringLiteral("versionLine"));
    numbers->addWidget(build, 0, Qt::AlignHCenter);
    numbers->addWidget(version, 0, Qt::AlignHCenter);
    footer->addLayout(numbers);
    layout->addLayout(footer);
    layout->addStretch(1);

    connect(m_turnOn, &QPushButton::clicked, this, [this] {
        m_platform.accessibility->enable();
        // The desktop tells its new state a little later; never wait for it here.
        QPointer<GeneralTabView> self(this);
        m_platform.permissions->whenAccessibilityKnown([self] {
            if (self)
                self->checkAccessibility();
        });
    });
    // Draws the not-granted state from the field's default of false, so the row is filled before
    // the first show; the real state is only read in showEvent.
    showAccessibility();
}

void GeneralTabView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Rechecked on every show, so a permission granted elsewhere while the window was hidden
    // appears when it comes back.
    checkAccessibility();
}

void GeneralTabView::checkAccessibility()
{
    m_accessibilityGranted = checkAccessibilityPermission(*m_platform.permissions);
    showAccessibility();
}

void GeneralTabView::showAccessibility()
{
    const bool granted = m_accessibilityGranted;
    const QColor color = granted ? QColor(0x34, 0xC7, 0x59) : QColor(0xE0, 0x3E, 0x3E);
    m_statusIcon->setPixmap(
        SymbolIcons::pixmap(granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
            color, 16, devicePixelRatioF()));
    m_status->setText(granted ? tr("Accessibility Granted") : tr("Accessibility: Not Granted"));
    // Only the not-granted text gets its own colour. Clearing the style sheet when granted returns
    // the text to the palette's colour.
    m_status->setStyleSheet(granted ? QString() : QStringLiteral("color: #e03e3e;"));
    // The button is hidden once access is granted, so it is only offered while there is something
    // to turn on.
    m_turnOn->setVisible(!granted);
}
