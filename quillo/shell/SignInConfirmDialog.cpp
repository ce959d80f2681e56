/*
 * Shows the account address a sign-in link would use and waits for a yes or no, delivered through
 * the callback given at construction. The callback is called at most once: whichever comes first
 * of the two buttons, Escape, a close or the destructor takes it out of `m_answer` and calls it,
 * and the later paths find it empty. Closing deletes the dialog, so a caller must not keep a plain
 * pointer to it after the answer.
 */
#include "SignInConfirmDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SignInConfirmDialog::SignInConfirmDialog(const QString& email, std::function<void(bool)> onAnswer, QWidget* parent)
    : QWidget(parent, Qt::Dialog)
    , m_answer(std::move(onAnswer))
{
    setObjectName(QStringLiteral("signInConfirmDialog"));
    setWindowTitle(tr("Sign in to Quillo?"));
    // Because `answer()` empties `m_answer` before calling `close()`, the `closeEvent` and
    // destructor that follow find nothing left to call.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto* title = new QLabel(tr("Sign in to Quillo as this account?"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    layout->addWidget(title);

    // Plain text keeps markup in the address from being rendered; the label is reachable through
    // `emailLabel()`.
    m_email = new QLabel(email);
    m_email->setTextFormat(Qt::PlainText); // the address comes from outside: never rich text
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont emailFont = m_email->font();
    emailFont.setPointSizeF(emailFont.pointSizeF() * 1.1);
    m_email->setFont(emailFont);
    m_email->setAccessibleName(tr("Account: %1").arg(email));
    layout->addWidget(m_email);

    auto* why = new QLabel(tr("A sign-in link that Quillo did not ask for wants to sign you in. "
                              "Sign in only if you just signed in to Quillo in your browser yourself."));
    why->setWordWrap(true);
    layout->addWidget(why);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAccessibleName(tr("Cancel: do not sign in"));
    m_signIn = new QPushButton(tr("Sign In"));
    m_signIn->setAccessibleName(tr("Sign in as %1").arg(email));
    // Declining is the safe answer: Enter does not sign in. The keyboard starts there, and Return
    // presses the focused button (no default button: its look would hide the focus).
    m_cancel->setFocus();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_signIn);
    layout->addLayout(buttons);

    connect(m_signIn, &QPushButton::clicked, this, [this] { answer(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
    setMinimumWidth(420);
}

SignInConfirmDialog::~SignInConfirmDialog()
{
    // A dialog destroyed without ever being closed still answers no, so the callback is not left
    // unanswered.
    if (m_answer)
        std::exchange(m_answer, {})(false);
}

// `std::exchange` empties `m_answer` before the call, so a callback that closes or deletes the
// dialog lands in `closeEvent` or the destructor with nothing left to call twice.
void SignInConfirmDialog::answer(bool accepted)
{
    if (m_answer)
        std::exchange(m_answer, {})(accepted);
    close();
}

void SignInConfirmDialog::closeEvent(QCloseEvent* event)
{
    // A close from the window manager counts as no; after a button's answer `m_answer` is already
    // empty and nothing is called.
    if (m_answer)
        std::exchange(m_answer, {})(false);
    QWidget::closeEvent(event);
}

void SignInConfirmDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape answers no and closes, through the same once-only path as Cancel.
    if (event->key() == Qt::Key_Escape) {
        answer(false);
        return;
    }
    QWidget::keyPressEvent(event);
}
