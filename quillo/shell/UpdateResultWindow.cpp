/*
 * Builds a small dialog from one update-check result. It holds a selectable plain-text sentence
 * from message and a close button. For an Available outcome it adds a second button, which emits
 * downloadRequested with the result's page and then closes. The window deletes itself when closed.
 */
#include "UpdateResultWindow.h"

#include "Announcement.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

UpdateResultWindow::UpdateResultWindow(const UpdateCheckResult& result, QWidget* parent)
    : QWidget(parent, Qt::Dialog)
{
    using Outcome = UpdateCheckResult::Outcome;
    setObjectName(QStringLiteral("updateWindow"));
    setWindowTitle(tr("Software Update"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(360);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(16);
    m_message = new NoticeLabel(message(result)); // heard as the window opens
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // "Later" is used when a download is offered, since closing only postpones it; every other
    // outcome gets "OK".
    m_close = new QPushButton(result.outcome == Outcome::Available ? tr("Later") : tr("OK"));
    m_close->setAccessibleName(m_close->text());
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_close);
    if (result.outcome == Outcome::Available) {
        m_download = new QPushButton(tr("Open Download Page"));
        m_download->setAccessibleName(m_download->text());
        // The page is copied into the lambda, so the result passed in need not outlive the window.
        connect(m_download, &QPushButton::clicked, this, [this, page = result.downloadPage] {
            emit downloadRequested(page);
            close();
        });
        buttons->addWidget(m_download);
    }
    column->addLayout(buttons);
    // Return presses the focused button (no default button: its look would hide the focus).
    (m_download ? m_download : m_close)->setFocus();
    // The Cancel key sequence (Escape) closes the window from anywhere in it.
    auto* escape = new QShortcut(QKeySequence::Cancel, this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

QString UpdateResultWindow::message(const UpdateCheckResult& result)
{
    using Outcome = UpdateCheckResult::Outcome;
    switch (result.outcome) {
    case Outcome::UpToDate:
        return tr("Quillo %1 is up to date.").arg(result.version);
    case Outcome::Available:
        return tr("Quillo %1 is available. Download it from the Quillo website.").arg(result.version);
    case Outcome::NotConfigured:
        return tr("Update checks are not configured in this build of Quillo.");
    case Outcome::Failed:
        // A failed check falls through to the shared return, which appends the reason, e.g.
        // "Quillo could not check for updates. The update server did not answer in time."
        break;
    }
    return tr("Quillo could not check for updates. %1").arg(result.reason);
}
