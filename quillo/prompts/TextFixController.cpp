#include "TextFixController.h"

#include "AccessibilityService.h"
#include "Analytics.h"
#include "AppConfig.h"
#include "ClipboardNotices.h"
#include "LoadingRing.h"
#include "Paster.h"
#include "SessionTokenSource.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "SettingsKeys.h"
#include "Logging.h"

#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <utility>


namespace {
const QString kFixingKey = SettingsKeys::fixxxxing;

} // namespace

TextFixController::TextFixController(Paster& paster, std::optional<QString> deviceId, Services services,
    QObject* parent)
    : QObject(parent)
    , m_paster(paster)
    , m_deviceId(std::move(deviceId))
    , m_services(services)
    , m_defaults(m_services.defaults ? *m_services.defaults : UserDefaults::standard())
    , m_network(m_services.network ? m_services.network : new QNetworkAccessManager(this))
{
    // A busy flag stored by an earlier version (or left by a crash) must not stay behind.
    if (m_defaults.boolValue(kFixingKey, false))
        m_defaults.setBool(kFixingKey, false);
}

TextFixController::~TextFixController()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    stopLoadingRing();
}

void TextFixController::triggerFix(const QString& text, FixMode mode, const QString& prompt, bool isReplyMode,
    Completion completion, Failure failure, const WindowInfo& source, quint64 since, quint64 lineSelection)
{
    if (!isReplyMode && text.trimmed().isEmpty()) {
        qCInfo(lcFix) << "Empty text or already processing, not proceeding";
        emit notice(QStringLiteral("Select some text first."));
        return;
    }
    if (text.size() > AccessibilityService::maxSelectionChars) {
        qCInfo(lcFix) << "Text of" << text.size() << "characters is over the cap, not proceeding";
        refuseCutSelection(failure);
        return;
    }
    // A newer fix replaces the one still running: its answer must never land anywhere.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
        qCInfo(lcFix) << "Fix" << m_generation << "superseded";
    }
    // Whoever waits for the replaced fix (a reply-mode picker) is told that it ended.
    if (Failure superseded = std::exchange(m_runningFailure, {})) {
        QTimer::singleShot(0, this, [superseded = std::move(superseded)] {
            superseded(QStringLiteral("A newer fix took the place of this one. Nothing was changed."));
        });
    }
    const int generation = ++m_generation;
    m_runningFailure = failure;
    // Until its answer is pasted, a line key pressed later in its window does not unselect what it replaces.
    m_askedHold = isReplyMode || lineSelection ? nullptr : m_paster.holdSelection(source, since);
    m_inFlight = true; // under way from here: its request goes from the event loop

    stopLoadingRing();
    startLoadingRing();

    analytics().capture(QStringLiteral("Trigger fix"));
    qCInfo(lcFix).nospace() << "Fix " << generation << " starts: text " << text.size() << " characters, instruction "
                            << prompt.size() << " characters" << (isReplyMode ? ", reply mode" : "");

    Pending pending{generation, text, mode, prompt, isReplyMode, std::move(completion), std::move(failure), source,
        since, lineSelection};
    QTimer::singleShot(0, this, [this, pending = std::move(pending)]() mutable { sendFixRequest(std::move(pending)); });
}

bool TextFixController::cancel(int generation)
{
    if (generation != m_generation || !m_runningFailure)
        return false;
    qCInfo(lcFix) << "Fix" << generation << "cancelled";
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    ++m_generation; // a request not sent yet, or a session on its way, is dropped
    m_askedHold.reset();
    const Failure failure = std::exchange(m_runningFailure, {});
    finishFixRequest(generation, false);
    failure(QStringLiteral("The fix was cancelled. Nothing was changed."));
    return true;
}

void TextFixController::refuseCutSelection(const Failure& failure)
{
    // Only the start of such a selection was read: its fix would replace text never sent.
    qCInfo(lcFix) << "The selection is over the cap, not proceeding";
    const QString message = QStringLiteral(
        "This selection is too long: Quillo fixes up to %1 characters at once. Nothing was changed.")
                                .arg(QLocale().toString(AccessibilityService::maxSelectionChars));
    emit notice(message);
    if (failure)
        failure(message);
}

void TextFixController::sendFixRequest(Pending pending)
{
    if (pending.generation != m_generation)
        return;
    m_inFlight = true;
    // The fix's time runs from here: a slow session refresh uses it up instead of adding to it.
    const QDeadlineTimer deadline(Timings::current().fixRequestTimeoutMs);
    m_requestClock.start();
    if (!m_services.session) {
        send(std::move(pending), std::nullopt, deadline);
        return;
    }
    QPointer<TextFixController> self(this);
    auto waiting = std::make_shared<std::optional<Pending>>(std::move(pending));
    QTimer::singleShot(deadline.remainingTime(), this, [this, waiting] {
        if (!*waiting || (*waiting)->generation != m_generation)
            return;
        Pending late = std::move(**waiting);
        waiting->reset();
        handleFixResponse(nullptr,
            FixOutcome::failed(FixOutcome::TimedOut,
                QStringLiteral("the session was not ready within the fix's %1 ms")
                    .arg(Timings::current().fixRequestTimeoutMs)),
            std::move(late));
    });
    m_services.session->validSession([self, waiting, deadline](const std::optional<TokenPair>& session) {
        if (!self || !*waiting)
            return;
        Pending ready = std::move(**waiting);
        waiting->reset();
        self->send(std::move(ready), session, deadline);
    });
}

void TextFixController::send(Pending pending, std::optional<TokenPair> session, QDeadlineTimer deadline)
{
    if (pending.generation != m_generation)
        return;
    FixRequest request;
    request.text = pending.text;
    request.mode = pending.mode;
    request.prompt = pending.prompt;
    request.context = pending.isReplyMode ? m_collectedContext : QString();
    request.useGpt4 = m_defaults.boolValue(SettingsKeys::isGPT4Selected, false);
    request.session = std::move(session);
    request.deviceId = m_deviceId;
    request.version = AppConfig::version();
    request.buildNumber = AppConfig::buildNumber();
    request.url = AppConfig::backendEndpoint(QStringLiteral("/api/fix"));
    request.timeoutMs = Timings::current().fixRequestTimeoutMs;
    request.deadline = deadline;

    qCInfo(lcFix).noquote() << "Simulate Request... deviceId:" << request.deviceId.value_or(QStringLiteral("Unknown"))
                            << "buildNumber:" << request.buildNumber;
    qCInfo(lcFix) << "CONTEXT length:" << request.context.size();

    const QByteArray body = QJsonDocument(request.body()).toJson(QJsonDocument::Compact);
    auto* reply = new FixRequestCall(*m_network, request, body, this);
    m_reply = reply;
    connect(reply, &FixRequestCall::finished, this,
        [this, reply, pending = std::move(pending)](const FixOutcome& outcome) {
        handleFixResponse(reply, outcome, pending);
    });
    setFixing(true);
}

void TextFixController::handleFixResponse(FixRequestCall* reply, const FixOutcome& outcome, Pending pending)
{
    if (reply)
        reply->deleteLater();
    if (m_reply == reply)
        m_reply = nullptr;
    if (pending.generation != m_generation) {
        qCInfo(lcFix) << "Dropped the answer of fix" << pending.generation;
        return;
    }
    m_runningFailure = {};
    std::shared_ptr<void> hold = std::exchange(m_askedHold, nullptr); // held on only for its paste
    qCInfo(lcFix).noquote() << "Request time:" << QString::number(m_requestClock.elapsed() / 1000.0, 'f', 3)
                            << "seconds";
    if (outcome.ok())
        qCInfo(lcFix).noquote() << outcome.logLine();
    else
        qCWarning(lcFix).noquote() << outcome.logLine();

    stopLoadingRing();
    if (outcome.ok()) {
        applyFixResult(outcome.fixed, pending, std::move(hold));
    } else {
        emit notice(outcome.notice());
        if (pending.failure)
            pending.failure(outcome.notice());
    }
    finishFixRequest(pending.generation, outcome.ok());
}

void TextFixController::finishFixRequest(int generation, bool ok)
{
    stopLoadingRing();
    setFixing(false);
    emit fixFinished(generation, ok);
}

void TextFixController::applyFixResult(const QString& fixed, const Pending& pending, std::shared_ptr<void> hold)
{
    if (pending.isReplyMode) {
        if (pending.completion)
            pending.completion(fixed);
        return;
    }
    const int generation = pending.generation;
    if (hold)
        m_pastingHolds[generation] = std::move(hold);
    QPointer<TextFixController> self(this);
    auto told = [self, generation](Paster::Outcome outcome, const LeftTextRef& left) {
        if (self)
            self->tellPasteOutcome(generation, outcome, left);
    };
    if (pending.line)
        m_paster.pasteOverLine(fixed, pending.text, pending.source, pending.line, std::move(told), pending.since);
    else
        m_paster.pasteBack(fixed, pending.text, pending.source, std::move(told), pending.since);
    emit applied(generation);
}

void TextFixController::tellPasteOutcome(int generation, Paster::Outcome outcome, const LeftTextRef& left)
{
    m_pastingHolds.erase(generation); // pasted, or it will not be
    if (outcome != Paster::Outcome::Pasted)
        emit notPasted(generation, outcome);
    if (Paster::isLineNotSelected(outcome))
        return; // nothing left anywhere: the line fix tells why its line was not fixed
    switch (outcome) {
    case Paster::Outcome::Pasted:
        emit pasted(generation);
        return;
    case Paster::Outcome::NoWindow:
        qCWarning(lcFix) << "No window to paste into; the fixed text goes to the clipboard";
        break;
    case Paster::Outcome::Terminal:
        qCInfo(lcFix) << "A terminal cannot replace a selection; the fixed text goes to the clipboard";
        break;
    case Paster::Outcome::MovedOn:
        qCInfo(lcFix) << "The user moved to another window; the fixed text stays on the clipboard";
        break;
    case Paster::Outcome::TakesNoText:
        qCInfo(lcFix) << "The selection was in a place that takes no text; the fixed text goes to the clipboard";
        break;
    default:
        break;
    }
    if (!left) {
        emit notice(ClipboardNotices::fixOnClipboard(outcome));
        return;
    }
    TextNotice told;
    told.work = TextNotice::Work::Fix;
    told.outcome = outcome;
    told.left = left;
    emit textNotice(told);
}

void TextFixController::setFixing(bool fixing)
{
    // Kept in memory only: a settings write syncs the file to disk (about 17 ms here), twice per
    // fix on the way of the request and of the paste, and nothing outside this process reads it.
    m_inFlight = fixing;
    emit sharedDataChanged();
    if (fixing)
        emit fixStarted(m_generation);
}

void TextFixController::startLoadingRing()
{
    // No limit of its own: the request's time-out ends every fix, and the ring with it, so a slow
    // answer keeps showing that it is still on its way.
    if (m_services.ring)
        m_services.ring->showAtPointer();
}

void TextFixController::stopLoadingRing()
{
    if (m_services.ring)
        m_services.ring->stop();
}

Analytics& TextFixController::analytics() const
{
    return m_services.analytics ? *m_services.analytics : Analytics::shared();
}
