/*
 * Takes each sign-in link through parsing, an optional user check and confirmation, installing the
 * session and then registering the device. A link whose state the pending sign-in requests accept
 * goes straight to completeSignIn. Any other valid link first has its access token's user read,
 * and the user is asked to confirm that account's e-mail address. Each asynchronous step holds a
 * QPointer to the flow and returns quietly if the flow is gone. A link that runs to its end emits
 * finished once, and a successful sign-in is followed by deviceConnectionFinished.
 */
#include "SignInFlow.h"

#include "DeviceConnection.h"
#include "Logging.h"
#include "SignInRequests.h"
#include "SignInShell.h"
#include "AccountSession.h"

SignInFlow::SignInFlow(AccountSession& manager, DeviceConnection& devices, SignInShell& shell,
    std::optional<QString> deviceId, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_devices(devices)
    , m_shell(shell)
    , m_deviceId(deviceId.value_or(QStringLiteral("Unknown")))
{
}

void SignInFlow::handleLink(const QString& text)
{
    const SignInLink link = SignInLink::parse(text);
    switch (link.problem) {
    case SignInLink::Problem::None:
        break;
    case SignInLink::Problem::TooLong:
    case SignInLink::Problem::Unparsable:
    case SignInLink::Problem::ForeignScheme:
    case SignInLink::Problem::ForeignHost:
        // Not ours to act on, and nothing the user asked for: a log line only.
        qCWarning(lcSession).noquote() << "Ignored" << SignInLink::describe(link.problem) << "of" << text.size()
                                       << "characters";
        emit finished(QStringLiteral("ignored"));
        return;
    // A link of our scheme and host that lacks a token is shown to the user as broken, while the
    // cases above end with a log line only.
    case SignInLink::Problem::MissingTokens:
        fail(QStringLiteral("broken"),
            QStringLiteral("Ignored %1 of %2 characters").arg(SignInLink::describe(link.problem)).arg(text.size()),
            kBrokenNotice);
        return;
    }
    // consume runs only when the link carries a state item; a missing state, or one that consume
    // rejects, leads to the confirmation road.
    const bool asked = link.state && m_manager.signInRequests().consume(*link.state);
    if (asked) {
        qCInfo(lcSession) << "Sign-in link answers our sign-in request; installing the session";
        completeSignIn(link.accessToken, link.refreshToken);
        return;
    }
    qCWarning(lcSession).noquote() << QStringLiteral(
        "Sign-in link Quillo did not ask for (%1): the user is asked first")
                                          .arg(link.state ? QStringLiteral("unknown or expired state")
                                                          : QStringLiteral("no state"));
    verifyThenConfirm(link.accessToken, link.refreshToken);
}

void SignInFlow::verifyThenConfirm(const QString& accessToken, const QString& refreshToken)
{
    if (m_awaitingConfirmation) {
        // One question at a time: a flood of links cannot stack dialogs.
        qCWarning(lcSession) << "Ignored a sign-in link while another waits for the user's answer";
        emit finished(QStringLiteral("ignored"));
        return;
    }
    // The flag is set before the user lookup, so a link that arrives while the lookup is in flight
    // is ignored too; each path in the callbacks below clears it again unless the flow is gone.
    m_awaitingConfirmation = true;
    QPointer<SignInFlow> self(this);
    m_manager.client().user(accessToken, [self, accessToken, refreshToken](const AuthResult<AuthUser>& user) {
        if (!self)
            return;
        // An account without a non-empty e-mail address is refused, because the confirmation below
        // needs an address to show the user.
        if (!user.ok() || !user.value->email || user.value->email->isEmpty()) {
            self->m_awaitingConfirmation = false;
            self->fail(QStringLiteral("refused"),
                "Authentication error: "
                    + (user.ok() ? QStringLiteral("the account has no e-mail address") : user.error.description()),
                kRefusedNotice);
            return;
        }
        // The tokens are captured by value, so they are still at hand whenever the user answers.
        self->m_shell.confirmSignIn(*user.value->email, [self, accessToken, refreshToken](bool accepted) {
            if (!self)
                return;
            self->m_awaitingConfirmation = false;
            if (!accepted) {
                qCInfo(lcSession) << "The user declined a sign-in link Quillo did not ask for";
                emit self->finished(QStringLiteral("declined"));
                return;
            }
            self->completeSignIn(accessToken, refreshToken);
        });
    });
}

void SignInFlow::completeSignIn(const QString& accessToken, const QString& refreshToken)
{
    QPointer<SignInFlow> self(this);
    // On error the outcome is "refused". On success, finished is emitted before the device
    // connection starts, so "signed in" does not wait for the backend.
    m_manager.setSession(accessToken, refreshToken, [self](const std::optional<AuthError>& error) {
        if (!self)
            return;
        if (error) {
            self->fail(QStringLiteral("refused"), "Authentication error: " + error->description(), kRefusedNotice);
            return;
        }
        qCInfo(lcSession) << "Signed in";
        self->m_shell.signInSucceeded();
        emit self->finished(QStringLiteral("signed in"));
        self->connectDevice();
    });
}

void SignInFlow::connectDevice()
{
    QPointer<SignInFlow> self(this);
    // The installed session's token, as the client now holds it (it may differ from the link's).
    m_manager.client().session([self](const AuthResult<AuthSession>& session) {
        if (!self)
            return;
        // If the session cannot be read back, the device step ends with that error, but the user
        // sees no notice.
        if (!session.ok()) {
            qCWarning(lcSession).noquote() << "Authentication error: " + session.error.description();
            emit self->deviceConnectionFinished(session.error.description());
            return;
        }
        self->m_devices.connectDevice(session.value->accessToken, self->m_deviceId,
            [self](const std::optional<QString>& error) {
            if (!self)
                return;
            // A failed device connection does not undo the sign-in; the user only gets
            // kDeviceNotice.
            if (error) {
                qCWarning(lcSession).noquote() << "Authentication error: device connection failed: " + *error;
                self->m_shell.showSignInNotice(kDeviceNotice);
            } else {
                qCInfo(lcSession) << "Device connected";
            }
            // Listeners receive an empty string for success.
            emit self->deviceConnectionFinished(error.value_or(QString()));
        });
    });
}

// Logs, shows the notice and signals, in that order; callers that hold m_awaitingConfirmation
// clear it themselves before calling this.
void SignInFlow::fail(const QString& outcome, const QString& logLine, const QString& notice)
{
    qCWarning(lcSession).noquote() << logLine;
    m_shell.showSignInNotice(notice);
    emit finished(outcome);
}
