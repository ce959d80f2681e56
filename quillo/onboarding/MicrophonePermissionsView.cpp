/*
 * Drives the microphone step from the latest InputDeviceReport: no report means checking, then
 * Ready, NoDevice, or CannotOpen and Unknown together, each with its own icon, texts and primary
 * label. Becoming the current page starts a watch from the AudioInputFactory, and leaving it drops
 * the watch. Each report reaches showReport, which rewrites the page; the page may also give the
 * primary button focus and announces the new state. The primary button always moves on, logging
 * the granted event only when the device is ready, and Check Again restarts the watch from
 * scratch.
 */
#include "MicrophonePermissionsView.h"

#include "Analytics.h"
#include "Announcement.h"
#include "Logging.h"
#include "OnboardingButton.h"
#include "StepWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace {
const QString kGrantedEvent = QStringLiteral("Onboarding - Microphone Permission Granted");

// An empty optional counts as not ready, so "still checking" is treated like a failure here.
bool isReady(const std::optional<InputDeviceReport>& report)
{
    return report && report->status == InputDeviceReport::Status::Ready;
}
} // namespace

MicrophonePermissionsView::MicrophonePermissionsView(AudioInputFactory& audioInputs, QWidget* parent)
    : OnboardingStepView(parent)
    , m_audioInputs(audioInputs)
    , m_icon(StepWidgets::icon(this))
    , m_title(StepWidgets::title(this))
    , m_message(StepWidgets::subtitle(this))
    , m_explanation(StepWidgets::explanation(this))
    , m_primary(StepWidgets::button(QString(), this))
    , m_checkAgain(StepWidgets::linkButton(tr("↻ Check Again"), this))
{
    m_checkAgain->setAccessibleName(tr("Check again for a microphone"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    texts->addSpacing(4);
    texts->addWidget(m_explanation);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(12);
    controls->addWidget(m_primary);
    controls->addWidget(m_checkAgain, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(m_icon);
    layout->addSpacing(24);
    layout->addLayout(texts);
    layout->addStretch(1);
    layout->addLayout(controls);

    connect(m_primary, &QAbstractButton::clicked, this, &MicrophonePermissionsView::primaryClicked);
    connect(static_cast<QAbstractButton*>(m_checkAgain), &QAbstractButton::clicked, this,
        &MicrophonePermissionsView::checkMicrophone);
    // No report exists yet, so the page opens in the checking state with both buttons hidden;
    // watching begins only through activeChanged or Check Again.
    showReport();
}

MicrophonePermissionsView::~MicrophonePermissionsView() = default;

QString MicrophonePermissionsView::titleText() const { return m_title->text(); }

QString MicrophonePermissionsView::messageText() const { return m_message->text(); }

QString MicrophonePermissionsView::primaryButtonText() const { return m_primary->text(); }

void MicrophonePermissionsView::activeChanged(bool active)
{
    // Only the current page keeps the sound server busy.
    if (active)
        checkMicrophone();
    else
        stopWatching();
}

void MicrophonePermissionsView::checkMicrophone()
{
    // Assigning replaces and destroys any earlier watch, which also drops its connection, so a
    // stale watch cannot report into the page.
    m_watch = m_audioInputs.watchInputDevice();
    m_report.reset();
    connect(m_watch.get(), &InputDeviceWatch::reported, this, [this](const InputDeviceReport& report) {
        qCInfo(lcVoice) << "Checking microphone status:" << int(report.status);
        m_report = report;
        showReport();
        // The button did not exist for the keyboard when the page slid in: give it the focus now,
        // unless the user has already put it somewhere on this page.
        QWidget* focus = QApplication::focusWidget();
        // Focus moves to the primary button only when this page is current and the focus is not
        // already on a visible widget inside it other than the page itself.
        if (isActive() && !(focus && focus != this && isAncestorOf(focus) && focus->isVisible()))
            m_primary->setFocus(Qt::OtherFocusReason);
        Announcement::announce(m_title, m_title->text() + QStringLiteral(". ") + m_message->text());
    });
    // Shows the checking state until the first report arrives.
    showReport();
}

void MicrophonePermissionsView::stopWatching() { m_watch.reset(); }

void MicrophonePermissionsView::showReport()
{
    m_title->setAccessibleName(QString()); // an announcement's words go with the state they told
    // Check Again appears only after a report that is not Ready; the primary button is hidden
    // while checking.
    m_checkAgain->setVisible(m_report && !isReady(m_report));
    m_primary->setVisible(m_report.has_value());
    // Ready reads "Continue"; every other state shows "Skip" but tells screen readers the longer
    // "Skip the microphone for now".
    m_primary->setAccessibleName(isReady(m_report) ? tr("Continue") : tr("Skip the microphone for now"));
    if (!m_report) {
        m_icon->clear();
        m_icon->setObjectName(QString());
        m_title->setText(tr("Checking microphone access..."));
        m_message->clear();
        m_explanation->clear();
        return;
    }
    // An empty device name switches to wording that names no device.
    const QString device = m_report->deviceName;
    switch (m_report->status) {
    case InputDeviceReport::Status::Ready:
        StepWidgets::setIcon(m_icon, QStringLiteral("checkmark.circle.fill"), StepWidgets::green());
        m_title->setText(tr("Microphone Access Enabled!"));
        m_message->setText(tr("You're all set to use voice features."));
        m_explanation->setText(device.isEmpty() ? tr("Quillo will record from your default microphone.")
                                                : tr("Quillo will record from: %1").arg(device));
        m_primary->setText(tr("Continue"));
        break;
    case InputDeviceReport::Status::NoDevice:
        StepWidgets::setIcon(m_icon, QStringLiteral("mic.circle"), StepWidgets::blue());
        m_title->setText(tr("Connect a Microphone"));
        m_message->setText(tr("Quillo found no microphone."));
        m_explanation->setText(tr("Plug in a headset or a USB microphone, or choose an input in your desktop's "
                                  "sound settings; this page notices it by itself. Skip to set it up later: "
                                  "dictation stays off until a microphone is connected."));
        m_primary->setText(tr("Skip"));
        break;
    case InputDeviceReport::Status::CannotOpen:
    case InputDeviceReport::Status::Unknown:
        StepWidgets::setIcon(m_icon, QStringLiteral("mic.circle"), StepWidgets::blue());
        m_title->setText(tr("Microphone Not Ready"));
        m_message->setText(
            device.isEmpty() ? tr("Quillo cannot use a microphone yet.") : tr("Quillo cannot use %1.").arg(device));
        // The report's reason comes first, then the shared skip advice.
        m_explanation->setText(m_report->reason + QLatin1Char(' ')
            + tr("Skip to set it up later: dictation stays off until the microphone works."));
        m_primary->setText(tr("Skip"));
        break;
    }
    // Reached only once a report exists; in the checking state the early return above leaves the
    // icon cleared.
    m_icon->setAccessibleName(m_title->text());
}

void MicrophonePermissionsView::primaryClicked()
{
    // Skipping past a failure moves on without logging the granted event.
    if (isReady(m_report))
        Analytics::shared().capture(kGrantedEvent);
    moveToNextStep();
}
