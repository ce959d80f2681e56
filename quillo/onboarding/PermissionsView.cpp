/*
 * Shows the accessibility step in one of two states, granted or not, and switches between them
 * when the PermissionObserver reports a change. When access is granted the button moves on;
 * otherwise it asks the accessibility service to turn on and shows an orange notice with the
 * outcome. Each granted check by the observer also tries to bring the onboarding window to the
 * front when another window is active. Each button press records an analytics event first.
 */
#include "PermissionsView.h"

#include "AccessibilityService.h"
#include "Analytics.h"
#include "Announcement.h"
#include "OnboardingButton.h"
#include "PermissionObserver.h"
#include "Logging.h"
#include "StepWidgets.h"
#include "WindowSystem.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
const QString kGrantedEvent = QStringLiteral("Onboarding - Accessibility Permission Granted");
const QString kOpeningEvent = QStringLiteral("Onboarding - Opening Accessibility Settings");
} // namespace

PermissionsView::PermissionsView(Permissions& permissions, AccessibilityService& accessibility, WindowSystem* windows,
    QWidget* parent)
    : OnboardingStepView(parent)
    , m_accessibility(accessibility)
    , m_windows(windows)
    , m_observer(new PermissionObserver(
          permissions, [this] { bringToFront(); }, this))
    , m_icon(StepWidgets::icon(this))
    , m_title(StepWidgets::title(this))
    , m_subtitle(StepWidgets::subtitle(this))
    , m_explanation(StepWidgets::explanation(this))
    , m_notice(StepWidgets::explanation(this))
    , m_button(StepWidgets::button(QString(), this))
{
    m_notice->setObjectName(QStringLiteral("accessibilityNotice"));
    m_notice->setStyleSheet(QStringLiteral("color: #FFB340;"));
    // The notice stays hidden until the first Enable Access press, and noticeText returns empty
    // while it is hidden.
    m_notice->hide();

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addSpacing(8);
    texts->addWidget(m_explanation);
    texts->addWidget(m_notice);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(m_icon);
    layout->addSpacing(24);
    layout->addLayout(texts);
    layout->addStretch(1);
    layout->addWidget(m_button);

    connect(m_button, &QAbstractButton::clicked, this, &PermissionsView::buttonClicked);
    connect(m_observer, &PermissionObserver::accessibilityGrantedChanged, this, &PermissionsView::grantedChanged);
    // Shows whatever the observer holds now; later changes arrive through grantedChanged.
    showState(m_observer->isAccessibilityGranted());
}

QString PermissionsView::titleText() const { return m_title->text(); }

QString PermissionsView::buttonText() const { return m_button->text(); }

QString PermissionsView::noticeText() const { return m_notice->isHidden() ? QString() : m_notice->text(); }

void PermissionsView::showState(bool granted)
{
    if (granted) {
        StepWidgets::setIcon(m_icon, QStringLiteral("checkmark.circle.fill"), StepWidgets::green());
        m_title->setText(tr("Access Granted!"));
        m_subtitle->setText(tr("Keyboard access is enabled\nYou're all set!"));
        m_explanation->setText(tr("Programs that were already open may need a restart before Quillo can read "
                                  "their text."));
        m_button->setText(tr("Continue"));
        // Only the granted state hides the notice, so in the off state an earlier notice stays
        // visible.
        m_notice->hide();
    } else {
        StepWidgets::setIcon(m_icon, QStringLiteral("keyboard.fill"), StepWidgets::blue());
        m_title->setText(tr("Enable Keyboard Access"));
        m_subtitle->setText(tr("This permission is necessary\nfor global shortcuts"));
        m_explanation->setText(tr("Quillo reads the text you select and types the fix back through the "
                                  "desktop's accessibility service, which is off. Programs that were already "
                                  "open may need a restart after you turn it on."));
        m_button->setText(tr("Enable Access"));
    }
    // The icon and button get spoken names that match the state, for screen readers.
    m_icon->setAccessibleName(granted ? tr("Accessibility is on") : tr("Accessibility is off"));
    m_button->setAccessibleName(granted ? tr("Continue") : tr("Turn on desktop accessibility"));
}

void PermissionsView::buttonClicked()
{
    // With access granted, the press is recorded and the page advances through the window's
    // navigation.
    if (m_observer->isAccessibilityGranted()) {
        Analytics::shared().capture(kGrantedEvent);
        moveToNextStep();
        return;
    }
    Analytics::shared().capture(kOpeningEvent);
    // The click is the user's consent. The desktop answers with its change signal, which the
    // observer turns into the granted page; nothing here waits for it.
    if (m_accessibility.enable()) {
        m_notice->setText(tr("Turning accessibility on…"));
    } else {
        m_notice->setText(tr("Quillo could not reach the desktop's accessibility service. Turn on "
                             "\"Assistive technologies\" in your desktop's accessibility settings, then come back."));
    }
    m_notice->show();
    // The new notice is announced so screen readers read it.
    Announcement::announce(m_notice, m_notice->text());
}

// Access was turned on in the desktop's settings, most likely: the user comes back to the onboarding,
// whichever page it shows. Before the window is on screen there is nothing to bring back.
void PermissionsView::bringToFront()
{
    QWidget* top = window();
    // With no window system, or while the window is hidden, there is nothing to bring forward.
    if (!m_windows || !top->isVisible())
        return;
    const quint64 id = top->winId();
    // The activation request is skipped when the onboarding window is already the active one.
    if (m_windows->activeWindowId() == id)
        return;
    // A failed activation is only logged and changes nothing else.
    m_windows->activate(id, [](bool activated) {
        if (!activated)
            qCInfo(lcOnboarding) << "The onboarding window did not come to the front";
    });
}

// "Access Granted!" stays until the user presses Continue.
void PermissionsView::grantedChanged(bool granted)
{
    // Either state is redrawn and its title announced, so a withdrawn grant takes the page back to
    // Enable Keyboard Access.
    showState(granted);
    Announcement::announce(m_title, m_title->text());
    qCInfo(lcOnboarding) << "Accessibility access" << (granted ? "granted" : "withdrawn");
}
